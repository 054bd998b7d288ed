// vlr dump NAME [--key KEY] [--from VALUE] [--reverse] [--format text|csv|json]:
// a table's records read through the driver, in record-number order or in
// the order of a key, every field decoded by its type and every memo with
// them (a BLOB as its length in text, as base64 in CSV and JSON). --from
// starts at a record number, or at a value of the key's first component.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "json.h"
#include "drivertable.h"
#include "fieldtext.h"

using host::Op;

namespace vlrtool {
namespace {

enum class Format { kText, kCsv, kJson };

int usage() {
  std::fprintf(stderr, "usage: vlr dump NAME [--key KEY] [--from VALUE] [--reverse] [--format text|csv|json]\n");
  return 2;
}

std::string csv_quoted(const std::string& value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}


bool is_number_type(std::uint8_t type) { return type <= 9; }

std::string memo_text(host::DeclaredFile& file, const DriverMemo& memo, int position) {
  const HostMemoBlock* block = file.memo(position);
  std::string text(block->buffer, static_cast<std::size_t>(memo.size));
  if (!memo.binary) text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string blob_bytes(host::DeclaredFile& file, int position) {
  const std::intptr_t blob = position + 1;
  const std::intptr_t size = file.run(Op::kBlobSize, {}, {blob}).value;
  if (size <= 0) return std::string();
  host::Result slice = file.run(Op::kBlobGetSlice, {}, {blob, 0, size - 1});
  return slice.text.value_or(std::string());
}

struct Columns {
  std::vector<std::string> names;
  std::vector<std::string> values;
  std::vector<bool> quoted;  // for JSON: a text rather than a number
};

Columns row(DriverTable& t, std::uint32_t number, Format format) {
  Columns c;
  host::DeclaredFile& file = *t.file;
  c.names.push_back("record");
  c.values.push_back(std::to_string(number));
  c.quoted.push_back(false);
  for (const DriverField& f : t.fields) {
    c.names.push_back(f.name);
    c.values.push_back(field_to_text(f, file.record()));
    c.quoted.push_back(!is_number_type(f.type));
  }
  for (std::size_t m = 0; m < t.memos.size(); ++m) {
    const DriverMemo& memo = t.memos[m];
    c.names.push_back(memo.name);
    if (memo.blob) {
      std::string bytes = blob_bytes(file, static_cast<int>(m));
      const bool text = format == Format::kText;
      c.values.push_back(text ? "<" + std::to_string(bytes.size()) + " bytes>" : base64_encode(bytes));
      c.quoted.push_back(!text);
    } else {
      c.values.push_back(memo_text(file, memo, static_cast<int>(m)));
      c.quoted.push_back(true);
    }
  }
  return c;
}

std::string line_of(const Columns& c, Format format, bool first) {
  std::string out;
  switch (format) {
    case Format::kText:
      for (std::size_t i = 0; i < c.names.size(); ++i) {
        out += (i == 0 ? "" : " ") + c.names[i] + "=" + (c.quoted[i] ? json_quote(c.values[i]) : c.values[i]);
      }
      return out + "\n";
    case Format::kCsv:
      for (std::size_t i = 0; i < c.values.size(); ++i) out += (i == 0 ? "" : ",") + csv_quoted(c.values[i]);
      return out + "\n";
    case Format::kJson:
      out = first ? "  {" : ",\n  {";
      for (std::size_t i = 0; i < c.names.size(); ++i) {
        out += (i == 0 ? "" : ", ") + json_quote(c.names[i]) + ": " +
               (c.quoted[i] ? json_quote(c.values[i]) : c.values[i]);
      }
      return out + "}";
  }
  return out;
}

int find_key(const DriverTable& t, const std::string& name) {
  for (std::size_t k = 0; k < t.keys.size(); ++k) {
    if (strcasecmp(t.keys[k].c_str(), name.c_str()) == 0) return static_cast<int>(k);
  }
  return -1;
}

}  // namespace

int run_dump(int argc, char** argv) {
  const char* name = nullptr;
  const char* key_name = nullptr;
  const char* from = nullptr;
  bool reverse = false;
  Format format = Format::kText;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--key" && i + 1 < argc) {
      key_name = argv[++i];
    } else if (arg == "--from" && i + 1 < argc) {
      from = argv[++i];
    } else if (arg == "--reverse") {
      reverse = true;
    } else if (arg == "--format" && i + 1 < argc) {
      const std::string f = argv[++i];
      if (f == "text") format = Format::kText;
      else if (f == "csv") format = Format::kCsv;
      else if (f == "json") format = Format::kJson;
      else return usage();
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
  host::DeclaredFile& file = *t.file;
  if (key_name != nullptr) {
    const int key = find_key(t, key_name);
    if (key < 0) {
      std::fprintf(stderr, "vlr dump: %s: no key %s\n", name, key_name);
      return 1;
    }
    if (from != nullptr) {
      const DriverField* first = nullptr;
      const vlr::KeyDescriptor& descriptor = file.table()->keys[key];
      for (const DriverField& f : t.fields) {
        if (descriptor.component_count > 0 && f.offset == descriptor.components[0].field->offset) first = &f;
      }
      if (first == nullptr || !text_to_field(*first, from, file.record())) {
        std::fprintf(stderr, "vlr dump: %s: %s is not a value of the key\n", name, from);
        return 1;
      }
      file.run_on_key(Op::kSetKeyAtValue, key);
    } else {
      file.run_on_key(Op::kSetKey, key);
    }
  } else if (from != nullptr) {
    file.run(Op::kSetFileAt, {}, {std::atol(from)});
  } else {
    file.run(Op::kSetFile);
  }
  const Op step = reverse ? Op::kPrevious : Op::kNext;
  if (format == Format::kCsv) {
    Columns header = row(t, 0, format);
    std::string line;
    for (std::size_t i = 0; i < header.names.size(); ++i) line += (i == 0 ? "" : ",") + csv_quoted(header.names[i]);
    std::printf("%s\n", line.c_str());
  }
  if (format == Format::kJson) std::printf("[\n");
  Progress progress(static_cast<std::uint64_t>(file.run(Op::kRecords).value));
  bool first = true;
  int status = 0;
  for (;;) {
    host::Result read = file.run(step);
    if (read.error == host::to_int(host::HostError::kNoRecord)) break;
    if (read.error != 0) {
      std::fprintf(stderr, "vlr dump: %s: %s\n", name, host_error_text(read.error).c_str());
      status = 1;
      break;
    }
    const auto number = static_cast<std::uint32_t>(file.run(Op::kRecordNumber).value);
    std::string line = line_of(row(t, number, format), format, first);
    std::fwrite(line.data(), 1, line.size(), stdout);
    first = false;
    progress.step();
  }
  if (format == Format::kJson) std::printf("%s]\n", first ? "" : "\n");
  return status;
}

}  // namespace vlrtool
