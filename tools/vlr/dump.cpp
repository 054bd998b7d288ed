// vlr dump NAME [--key KEY] [--from VALUE] [--reverse] [--format text|csv|json]
// [--encoding utf8|raw]: a table's records read through the driver, in
// record-number order or in the order of a key. Every field is shown by its
// type (arrays one value per element, group members by their own names,
// overlays under theirs); memos follow as text, binary memos and BLOBs as
// base64 (in text, as their length). Text is UTF-8 unless --encoding raw.
// --from starts at a record number, or at a value of the key's first part.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "csv.h"
#include "currentrecord.h"
#include "drivertable.h"
#include "fieldtext.h"
#include "api/json.h"
#include "progress.h"

using host::Op;

namespace vlrtool {
namespace {

enum class Format { kText, kCsv, kJson };

int usage() {
  std::fprintf(stderr,
               "usage: vlr dump NAME [--key KEY] [--from VALUE] [--reverse] [--format text|csv|json] "
               "[--encoding utf8|raw]\n");
  return 2;
}

// One shown value: its column's name and its text, with how JSON writes it.
struct Shown {
  std::string name;
  std::string text;
  FieldValue::Kind kind;
  int array = -1;  // the array it belongs to (JSON gathers it), -1 for none
};

// The shown values of the record just read, in column order.
class RowShower {
 public:
  RowShower(DriverTable& table, Format format, Encoding encoding)
      : table_(table), format_(format), codec_(table.codec(encoding)) {}

  std::vector<Shown> row(std::uint32_t number) {
    std::vector<Shown> out;
    out.push_back({"record", std::to_string(number), FieldValue::kNumber});
    const std::uint8_t* record = table_.record();
    for (std::size_t c = 0; c < table_.shape.fields.size(); ++c) {
      const FieldColumn& column = table_.shape.fields[c];
      for (std::size_t v = 0; v < column.values(); ++v) {
        FieldValue value = field_value(column, v, record);
        if (value.kind == FieldValue::kText) value.text = codec_.out(value.text);
        out.push_back({column.value_name(v), std::move(value.text), value.kind,
                       column.repeated ? static_cast<int>(c) : -1});
      }
    }
    for (std::size_t m = 0; m < table_.shape.memos.size(); ++m) {
      const MemoColumn& memo = table_.shape.memos[m];
      std::string content = memo_content(table_, static_cast<int>(m));
      if (memo.binary || memo.blob) {
        if (format_ == Format::kText) {
          std::string note = "<";
          note += std::to_string(content.size());
          note += " bytes>";
          out.push_back({memo.name, std::move(note), FieldValue::kNumber});
        } else {
          out.push_back({memo.name, base64_encode(content), FieldValue::kText});
        }
      } else {
        out.push_back({memo.name, codec_.out(content), FieldValue::kText});
      }
    }
    return out;
  }

  std::vector<std::string> names() {
    std::vector<std::string> out = {"record"};
    for (const FieldColumn& column : table_.shape.fields) {
      for (std::size_t v = 0; v < column.values(); ++v) out.push_back(column.value_name(v));
    }
    for (const MemoColumn& memo : table_.shape.memos) out.push_back(memo.name);
    return out;
  }

 private:
  DriverTable& table_;
  Format format_;
  TextCodec codec_;
};

std::string json_value(const Shown& shown) {
  switch (shown.kind) {
    case FieldValue::kNumber:
    case FieldValue::kBoolean: return shown.text;
    case FieldValue::kNothing: return "null";
    case FieldValue::kText:
    case FieldValue::kSpecial: return vellanor::json_quote(shown.text);
  }
  return shown.text;
}

std::string text_value(const Shown& shown) {
  return shown.kind == FieldValue::kText ? vellanor::json_quote(shown.text) : shown.text;
}

std::string line_of(const std::vector<Shown>& row, Format format, bool first,
                    const std::vector<FieldColumn>& fields) {
  std::string out;
  switch (format) {
    case Format::kText:
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out += ' ';
        out += row[i].name;
        out += '=';
        out += text_value(row[i]);
      }
      return out + "\n";
    case Format::kCsv:
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out += ',';
        out += csv_quoted(row[i].text);
      }
      return out + "\n";
    case Format::kJson:
      out = first ? "  {" : ",\n  {";
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out += ", ";
        if (row[i].array < 0) {
          out += vellanor::json_quote(row[i].name) + ": " + json_value(row[i]);
          continue;
        }
        out += vellanor::json_quote(fields[static_cast<std::size_t>(row[i].array)].name) + ": [";
        const int array = row[i].array;
        for (bool first_value = true; i < row.size() && row[i].array == array; ++i, first_value = false) {
          if (!first_value) out += ", ";
          out += json_value(row[i]);
        }
        --i;
        out += "]";
      }
      return out + "}";
  }
  return out;
}

// Sets the order the dump reads in; answers a problem, or an empty text.
std::string set_order(DriverTable& t, const char* key_name, const char* from, Encoding encoding) {
  host::DeclaredFile& file = *t.file;
  if (key_name == nullptr) {
    if (from == nullptr) {
      file.run(Op::kSetFile);
      return {};
    }
    char* end = nullptr;
    const long number = std::strtol(from, &end, 10);
    if (*from == '\0' || *end != '\0' || number < 0) return std::string(from) + " is not a record number";
    file.run(Op::kSetFileAt, {}, {number});
    return {};
  }
  const int key = t.shape.find_key(key_name);
  if (key < 0) return std::string("no key ") + key_name;
  if (from == nullptr) {
    file.run_on_key(Op::kSetKey, key);
    return {};
  }
  const KeyShape& shape = t.shape.keys[static_cast<std::size_t>(key)];
  if (shape.parts.empty() || shape.parts[0].columns.size() != 1) {
    return std::string("--from needs a key whose first part is one field");
  }
  const FieldColumn& first = t.shape.fields[static_cast<std::size_t>(shape.parts[0].columns[0])];
  std::string value = from;
  if (first.type >= 18 && first.type <= 20) {
    Converted converted = t.codec(encoding).in(from);
    if (!converted.problem.empty()) return converted.problem;
    value = converted.text;
  }
  if (std::string problem = put_field_value(first, 0, value, t.record()); !problem.empty()) {
    return std::string(from) + " is not a value of " + first.name + ": " + problem;
  }
  file.run_on_key(Op::kSetKeyAtValue, key);
  return {};
}

}  // namespace

int run_dump(int argc, char** argv) {
  const char* name = nullptr;
  const char* key_name = nullptr;
  const char* from = nullptr;
  bool reverse = false;
  Format format = Format::kText;
  Encoding encoding = Encoding::kUtf8;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--key" && i + 1 < argc) {
      key_name = argv[++i];
    } else if (arg == "--from" && i + 1 < argc) {
      from = argv[++i];
    } else if (arg == "--reverse") {
      reverse = true;
    } else if (arg == "--json") {
      format = Format::kJson;
    } else if (arg == "--format" && i + 1 < argc) {
      const std::string f = argv[++i];
      if (f == "text") format = Format::kText;
      else if (f == "csv") format = Format::kCsv;
      else if (f == "json") format = Format::kJson;
      else return usage();
    } else if (arg == "--encoding" && i + 1 < argc) {
      if (!parse_encoding(argv[++i], encoding)) return usage();
    } else if (name == nullptr && arg[0] != '-') {
      name = argv[i];
    } else {
      return usage();
    }
  }
  if (name == nullptr) return usage();
  DriverTable t = open_driver_table(name, false);
  if (t.file == nullptr) {
    std::fprintf(stderr, "vlr dump: %s: %s\n", name, t.problem.c_str());
    return t.status;
  }
  if (std::string problem = set_order(t, key_name, from, encoding); !problem.empty()) {
    std::fprintf(stderr, "vlr dump: %s: %s\n", name, problem.c_str());
    return 1;
  }
  host::DeclaredFile& file = *t.file;
  RowShower shower(t, format, encoding);
  if (format == Format::kCsv) {
    std::string line;
    for (const std::string& heading : shower.names()) {
      if (!line.empty()) line += ',';
      line += csv_quoted(heading);
    }
    std::printf("%s\n", line.c_str());
  }
  if (format == Format::kJson) std::printf("[\n");
  Progress progress(static_cast<std::uint64_t>(file.run(Op::kRecords).value));
  const Op step = reverse ? Op::kPrevious : Op::kNext;
  bool first = true;
  int status = 0;
  for (;;) {
    host::Result read = file.run(step);
    if (read.error == host::to_int(host::HostError::kNoRecord)) break;
    if (read.error != 0) {
      std::fflush(stdout);
      std::fprintf(stderr, "vlr dump: %s: %s\n", name, host_error_text(read.error).c_str());
      status = 1;
      break;
    }
    const auto number = static_cast<std::uint32_t>(file.run(Op::kRecordNumber).value);
    std::string line = line_of(shower.row(number), format, first, t.shape.fields);
    std::fwrite(line.data(), 1, line.size(), stdout);
    first = false;
    progress.step();
  }
  if (format == Format::kJson) std::printf("%s]\n", first ? "" : "\n");
  return status;
}

}  // namespace vlrtool
