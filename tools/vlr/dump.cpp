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
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "characters.h"
#include "commands.h"
#include "fieldcodes.h"
#include "fieldtext.h"
#include "libraryfile.h"
#include "progressbar.h"
#include "rowlines.h"
#include "tableshape.h"
#include "wording.h"

namespace vlrtool {
namespace {

// The shown values of a record, in column order.
class RowShower {
 public:
  RowShower(const TableShape& shape, Format format, TextCodec codec)
      : shape_(shape), format_(format), codec_(codec) {}

  std::vector<Shown> row(const vlr::Record& r) {
    std::vector<Shown> out;
    out.push_back({"record", std::to_string(r.number()), FieldValue::kNumber});
    const std::uint8_t* record = r.raw().data();
    for (std::size_t c = 0; c < shape_.fields.size(); ++c) {
      const FieldColumn& column = shape_.fields[c];
      for (std::size_t v = 0; v < column.values(); ++v) {
        FieldValue value = field_value(column, v, record);
        if (value.kind == FieldValue::kText) value.text = codec_.out(value.text);
        out.push_back({column.value_name(v), std::move(value.text), value.kind,
                       column.repeated ? static_cast<int>(c) : -1});
      }
    }
    for (std::size_t m = 0; m < shape_.memos.size(); ++m) {
      const MemoColumn& memo = shape_.memos[m];
      const std::string& content = r.memos()[m];
      if (memo.binary || memo.blob) {
        if (format_ == Format::kText) {
          std::string note = "<";  // built step by step: GCC 12 sees a false overlap in "<" + text
          note += counted(content.size(), "byte", "bytes");
          note += ">";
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

  // The CSV heading, with one name for each value that row() yields, so an array of three takes
  // three columns.
  std::vector<std::string> names() {
    std::vector<std::string> out = {"record"};
    for (const FieldColumn& column : shape_.fields) {
      for (std::size_t v = 0; v < column.values(); ++v) out.push_back(column.value_name(v));
    }
    for (const MemoColumn& memo : shape_.memos) out.push_back(memo.name);
    return out;
  }

 private:
  // Held by reference, so the shape must outlive the shower; run_dump keeps both as locals, the
  // shape declared first.
  const TableShape& shape_;
  Format format_;
  TextCodec codec_;
};

// The walk the dump reads; an empty one with a problem when the order
// asked for cannot be had.
struct Order {
  std::optional<vlr::Range> range;
  std::string problem;
};

// The key walk from the value of the key's first part: that part's bytes as
// the field holds the value, the other parts as a cleared record holds them.
Order key_walk_from(const vlr::Table& table, const TableShape& shape, int key, const char* from, TextCodec codec) {
  const KeyShape& key_shape = shape.keys[static_cast<std::size_t>(key)];
  if (key_shape.parts.empty() || key_shape.parts[0].columns.size() != 1) {
    return {std::nullopt, "--from needs a key whose first part is one field"};
  }
  const FieldColumn& first = shape.fields[static_cast<std::size_t>(key_shape.parts[0].columns[0])];
  std::string value = from;
  if (field_code::is_text(first.type)) {
    Converted converted = codec.in(from);
    if (!converted.problem.empty()) return {std::nullopt, converted.problem};
    value = converted.text;
  }
  vlr::Record start = table.new_record();
  if (std::string problem = put_field_value(first, 0, value, start.raw().data()); !problem.empty()) {
    return {std::nullopt, std::string(from) + " is not a value of " + first.name + ": " + problem};
  }
  const vlr::Key& stored = table.schema().keys[static_cast<std::size_t>(key)];
  std::vector<vlr::Value> parts;
  for (const vlr::Key::Component& c : stored.components) {
    const std::span<const std::byte> bytes = start[c.field].as_bytes();
    parts.push_back(vlr::Value::bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  }
  return {table.by_key(stored.name).from(vlr::KeyValue(std::move(parts))), {}};
}

// Chooses among four walks: all records, records from a number, a whole key, or a key from a
// value. An unknown key or an unusable start comes back as a problem without a range.
Order order_of(const vlr::Table& table, const TableShape& shape, const char* key_name, const char* from,
               TextCodec codec) {
  if (key_name == nullptr) {
    if (from == nullptr) return {table.records(), {}};
    char* end = nullptr;
    const long number = std::strtol(from, &end, 10);
    // The empty text needs its own check, because strtol then stops at once on the terminator and
    // *end alone would look like success. A trailing letter, as in 12x, is caught by *end.
    if (*from == '\0' || *end != '\0' || number < 0) return {std::nullopt, std::string(from) + " is not a record number"};
    return {table.records().from(static_cast<std::uint32_t>(number)), {}};
  }
  const int key = shape.find_key(key_name);
  if (key < 0) return {std::nullopt, std::string("no key ") + key_name};
  if (from == nullptr) return {table.by_key(table.schema().keys[static_cast<std::size_t>(key)].name), {}};
  return key_walk_from(table, shape, key, from, codec);
}

}  // namespace

int run_dump(const Arguments& arguments) {
  const char* name = arguments.operand(0).c_str();
  const char* key_name = arguments.value("--key");
  const char* from = arguments.value("--from");
  const bool reverse = arguments.has("--reverse");
  Format format = arguments.has("--json") ? Format::kJson : Format::kText;
  if (const char* f = arguments.value("--format")) {
    if (arguments.has("--json")) return bad_usage(dump_command, "--json and --format are given both");
    parse_format(f, format);  // one of the choices the parser lets through
  }
  Encoding encoding = Encoding::kUtf8;
  if (const char* e = arguments.value("--encoding"); e != nullptr && !parse_encoding(e, encoding)) {
    return bad_usage(dump_command, std::string("--encoding ") + e + ": not one of utf8, raw");
  }
  LibraryTable opened = open_library_table(name, false);
  if (!opened.table) {
    std::fprintf(stderr, "vlr dump: %s: %s\n", name, opened.problem.c_str());
    return opened.status;
  }
  const vlr::Table& table = *opened.table;
  const TableShape shape = shape_of(table);
  if (!shape.problem.empty()) {
    std::fprintf(stderr, "vlr dump: %s: %s\n", name, shape.problem.c_str());
    return 1;
  }
  const TextCodec codec(encoding, table.schema().oem);
  int status = 0;
  bool first = true;
  bool began = false;  // the rows' frame is printed
  try {
    Order order = order_of(table, shape, key_name, from, codec);
    if (!order.range) {
      std::fprintf(stderr, "vlr dump: %s: %s\n", name, order.problem.c_str());
      return 1;
    }
    if (reverse) order.range = order.range->backward();
    RowShower shower(shape, format, codec);
    std::vector<std::string> array_names;
    for (const FieldColumn& column : shape.fields) array_names.push_back(column.name);
    if (format == Format::kCsv) {
      const std::string heading = csv_heading(shower.names());
      std::fwrite(heading.data(), 1, heading.size(), stdout);
    }
    if (format == Format::kJson) std::printf("[\n");
    began = true;
    Progress progress(table.size());
    for (const vlr::Record& r : *order.range) {
      std::string line = line_of(shower.row(r), format, first, array_names);
      std::fwrite(line.data(), 1, line.size(), stdout);
      first = false;
      progress.step();
    }
  } catch (const std::exception& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "vlr dump: %s: %s\n", name, error_text(failure).c_str());
    status = 1;
  }
  if (began && format == Format::kJson) std::printf("%s]\n", first ? "" : "\n");
  return status;
}


const Command dump_command = {
    .name = "dump",
    .operands = "NAME",
    .summary = "a table's records",
    .options = {{.name = "--key", .value = "KEY", .help = "in the order of the key KEY, not of record numbers"},
                {.name = "--from", .value = "VALUE", .help = "from a record number, or from a value of the key's first part"},
                {.name = "--reverse", .help = "backwards"},
                {.name = "--format", .value = "FORMAT", .help = "text (the default), csv or json", .choices = "text|csv|json"},
                {.name = "--json", .help = "the same as --format json"},
                {.name = "--encoding", .value = "utf8|raw", .help = "text as UTF-8 (the default), or its bytes as stored"}},
    .run = run_dump,
};

}  // namespace vlrtool
