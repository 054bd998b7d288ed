// vlr import NAME --from FILE.csv [--encoding utf8|raw] [--append|--maintain-keys]
// [--unmappable error|replace]: adds the rows of a
// CSV file to a table through the library. The header
// line names the table's columns as vlr dump writes them (fields, NAME[i]
// for the elements of an array, memos and BLOBs); a "record" column is
// passed over, so that a dump in CSV imports again. Binary memos and BLOBs
// are given in base64, everything else as vlr dump shows it. An overlay is
// written only where no column of the fields it lies over is given; where
// one is, its value must agree with theirs. The first row that cannot be
// added stops the import with its line and column, exit status 1; the rows
// before it stay added. FILE may be a pipe ("-" is standard input): it is
// read once, from the start to the end.
//
// Rows go in one of two ways. Appended, without key maintenance, in groups,
// and the keys built once at the end from their marks: the fast way for
// all but a few thousand rows. Or added with every key maintained as each
// row goes in. The import appends by itself into an empty table and from a
// CSV file of 256 KiB on (kAppendFromInputBytes); --append asks for it
// always, --maintain-keys never. Either way a row that duplicates a key
// without duplicates is refused and named with its line: maintained, it
// stops the import there; appended, every row is in, the build leaves that
// row's entry out of the key and the key marked from it, which vlr check
// accepts and vlr build reports again until the record is changed or
// erased. With --unmappable replace a character the table cannot hold
// becomes "?" (and is counted) instead of stopping the import.
// What it says it added is what was committed: after a failed commit, the
// rows the table gained.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "characters.h"
#include "commands.h"
#include "csv.h"
#include "fieldcodes.h"
#include "fieldtext.h"
#include "keybuilder.h"
#include "libraryfile.h"
#include "progressbar.h"
#include "tableshape.h"
#include "vellanor/error.h"
#include "vellanor/transaction.h"
#include "wording.h"

namespace vlrtool {
namespace {

constexpr const char* kRecordColumn = "record";
constexpr const char* kStandardInput = "-";
constexpr std::uint64_t kAppendGroup = 20000;
// The import appends and builds by itself from this length of CSV file on.
// A build costs a few tens of milliseconds more whatever it builds, and
// then less per row than maintaining every key row by row: measured on
// tables of 100,000 and 1,000,000 records of five fields and two keys, the
// two meet between 3,000 and 5,000 rows (150 to 250 KiB), whatever the
// table's size (docs/tool.md).
constexpr std::uint64_t kAppendFromInputBytes = 256 * 1024;

// What a header column names.
struct Column {
  enum Kind { kRecordNumber, kField, kMemo } kind = kRecordNumber;
  std::string heading;
  const FieldColumn* field = nullptr;
  std::size_t value = 0;  // the element of an array
  int memo = -1;
  bool check_only = false;  // an overlay of given fields: compared, not written
};

bool same_name(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The column a heading names; a name in the same case wins over one in
// another case. false when it names nothing.
bool find_column(const TableShape& shape, const std::string& heading, Column& column) {
  column.heading = heading;
  for (int pass = 0; pass < 2; ++pass) {
    auto matches = [&](const std::string& name) { return pass == 0 ? name == heading : same_name(name, heading); };
    for (const FieldColumn& f : shape.fields) {
      for (std::size_t v = 0; v < f.values(); ++v) {
        if (matches(f.value_name(v))) {
          column.kind = Column::kField, column.field = &f, column.value = v;
          return true;
        }
      }
    }
    for (std::size_t m = 0; m < shape.memos.size(); ++m) {
      if (matches(shape.memos[m].name)) {
        column.kind = Column::kMemo, column.memo = static_cast<int>(m);
        return true;
      }
    }
    if (pass == 0 && heading == kRecordColumn) {
      column.kind = Column::kRecordNumber;
      return true;
    }
  }
  return false;
}

// Overlays of given fields are only compared: the fields that overlay
// nothing are written first, then each overlay whose bytes no written
// column has touched.
void plan_overlays(std::vector<Column>& columns, std::int32_t record_length) {
  std::vector<bool> written(static_cast<std::size_t>(record_length), false);
  auto bytes = [](const Column& c) {
    const auto start = static_cast<std::size_t>(c.field->offsets[c.value]);
    return std::make_pair(start, start + static_cast<std::size_t>(c.field->element_size));
  };
  for (int overlays = 0; overlays < 2; ++overlays) {
    for (Column& c : columns) {
      if (c.kind != Column::kField || c.field->overlay != (overlays == 1)) continue;
      auto [start, end] = bytes(c);
      for (std::size_t b = start; b < end && overlays == 1; ++b) c.check_only = c.check_only || written[b];
      if (c.check_only) continue;
      for (std::size_t b = start; b < end; ++b) written[b] = true;
    }
  }
}

// A record with every byte 0 but the text fields that overlay nothing,
// which are spaces: what a row's given columns are written over.
std::vector<std::uint8_t> cleared_record(const TableShape& shape) {
  std::vector<std::uint8_t> record(static_cast<std::size_t>(shape.record_length), 0);
  for (const FieldColumn& column : shape.fields) {
    if (column.type != field_code::kString || column.overlay) continue;
    for (std::int32_t offset : column.offsets) {
      std::memset(record.data() + offset, ' ', static_cast<std::size_t>(column.element_size));
    }
  }
  return record;
}

class Importer {
 public:
  // append: rows go in without key maintenance (Table::append).
  Importer(vlr::Table& table, const TableShape& shape, const TextCodec& codec, const char* source, bool append)
      : table_(table), shape_(shape), codec_(codec), source_(source), append_(append),
        record_(table.new_record()), cleared_(cleared_record(shape)) {}

  // Reads the header; false (with the message written) when it cannot be used.
  bool take_header(const std::vector<std::string>& headings) {
    for (const std::string& raw : headings) {
      Column column;
      if (!find_column(shape_, raw, column)) return refuse(1, "", "no field or memo " + raw);
      for (const Column& earlier : columns_) {
        if (earlier.kind == column.kind && earlier.field == column.field && earlier.value == column.value &&
            earlier.memo == column.memo && column.kind != Column::kRecordNumber) {
          return refuse(1, "", raw + " is given twice");
        }
      }
      columns_.push_back(column);
    }
    plan_overlays(columns_, shape_.record_length);
    for (const Column& c : columns_) {
      if (c.kind == Column::kField && !c.check_only && !vlr::api::has_text_form(c.field->type)) {
        return refuse(1, c.heading, "a " + type_name(c.field->type) +
                                        " cannot be written; give the fields it lies over instead");
      }
    }
    return true;
  }

  // Adds one row; false (with the message written) when it cannot be added.
  bool add(const std::vector<std::string>& values, std::uint64_t line) {
    if (values.size() != columns_.size()) {
      const char* how = values.size() < columns_.size() ? "too few" : "too many";
      return refuse(line, "", std::string(how) + " values: " + std::to_string(values.size()) + " where the header names " +
                                  std::to_string(columns_.size()));
    }
    std::copy(cleared_.begin(), cleared_.end(), record_.raw().begin());
    for (std::string& memo : record_.memos()) memo.clear();
    std::uint8_t* record = record_.raw().data();
    for (std::size_t i = 0; i < values.size(); ++i) {
      const Column& c = columns_[i];
      if (c.kind == Column::kRecordNumber || c.check_only) continue;
      if (std::string problem = put(c, values[i], record); !problem.empty()) return refuse(line, c.heading, problem);
      if (replaced_now_ > 0 && replaced_ == 0) {
        first_replaced_ = first_now_ + " at line " + std::to_string(line) + ", column " + c.heading;
      }
      replaced_ += replaced_now_;
      replaced_now_ = 0;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      const Column& c = columns_[i];
      if (!c.check_only) continue;
      // Compared as shown, so that 1.50 agrees with 1.5 and padding does not count.
      scratch_.assign(record, record + shape_.record_length);
      std::string problem = put(c, values[i], scratch_.data());
      replaced_now_ = 0;  // only compared: what it replaced is counted where it is written
      if (!problem.empty()) return refuse(line, c.heading, problem);
      const FieldValue wanted = field_value(*c.field, c.value, scratch_.data());
      const FieldValue given = field_value(*c.field, c.value, record);
      if (wanted.text != given.text) {
        std::string problem = "disagrees with the fields it lies over, which give ";
        problem += shown(given);
        return refuse(line, c.heading, problem);
      }
    }
    try {
      if (append_) {
        const std::uint32_t number = table_.append(record_);
        appended_.push_back({number, line});
      } else {
        table_.add(record_);
      }
    } catch (const std::exception& failure) {
      driver_failed_ = true;
      return refuse(line, "", error_text(failure));
    }
    return true;
  }

  // Where an appended record came from: "line 12 of rows.csv"; empty for a
  // record this import did not append.
  std::string origin(std::uint32_t number) const {
    auto found = std::lower_bound(appended_.begin(), appended_.end(), number,
                                  [](const Appended& a, std::uint32_t n) { return a.number < n; });
    if (found == appended_.end() || found->number != number) return {};
    return "line " + std::to_string(found->line) + " of " + source_;
  }

  // Whether the driver refused a row: rows streamed in before it may not
  // have been committed.
  bool driver_failed() const { return driver_failed_; }

  // With --unmappable replace: the characters the table lacks that became
  // "?", and where the first lay.
  std::uint64_t replaced() const { return replaced_; }
  const std::string& first_replaced() const { return first_replaced_; }

  // Writes why the line cannot be imported; answers false.
  bool refuse(std::uint64_t line, const std::string& column, const std::string& problem) {
    std::string where = std::string(source_) + " line " + std::to_string(line);
    if (!column.empty()) where += ", column " + column;
    std::fprintf(stderr, "vlr import: %s: %s\n", where.c_str(), problem.c_str());
    return false;
  }

 private:
  std::string shown(const FieldValue& value) const {
    if (value.kind != FieldValue::kText) return value.text;
    std::string quoted = "\"";
    quoted += codec_.out(value.text);
    quoted += '"';
    return quoted;
  }

  // The table's characters of a text value; a problem names what the table
  // lacks and the way through.
  Converted convert(const std::string& value) {
    Converted converted = codec_.in(value);
    if (!converted.problem.empty() && !converted.unmappable.empty()) {
      converted.problem += std::string("; ") + kUnmappableHint;
    }
    if (converted.replaced > 0) {
      replaced_now_ += converted.replaced;
      first_now_ = converted.unmappable + ", character " + std::to_string(converted.unmappable_at);
    }
    return converted;
  }

  // Writes a value of the row into record (a field) or into its memo.
  std::string put(const Column& c, const std::string& value, std::uint8_t* record) {
    if (c.kind == Column::kMemo) {
      const MemoColumn& memo = shape_.memos[static_cast<std::size_t>(c.memo)];
      std::string bytes;
      if (memo.binary || memo.blob) {
        if (!base64_decode(value, bytes)) return "not base64";
      } else {
        Converted converted = convert(value);
        if (!converted.problem.empty()) return converted.problem;
        bytes = std::move(converted.text);
      }
      if (!memo.blob && bytes.size() > static_cast<std::size_t>(memo.size)) {
        return "longer than the " + std::to_string(memo.size) + (memo.binary ? " bytes" : " characters") +
               " the memo holds";
      }
      record_.memos()[static_cast<std::size_t>(c.memo)] = std::move(bytes);
      return {};
    }
    if (field_code::is_text(c.field->type)) {
      Converted converted = convert(value);
      if (!converted.problem.empty()) return converted.problem;
      return put_field_value(*c.field, c.value, converted.text, record);
    }
    return put_field_value(*c.field, c.value, value, record);
  }

  // The appended records in the order added, which is their numbers' order.
  struct Appended {
    std::uint32_t number;
    std::uint64_t line;
  };

  vlr::Table& table_;
  std::vector<Appended> appended_;
  const TableShape& shape_;
  TextCodec codec_;
  const char* source_;
  bool append_;
  vlr::Record record_;
  std::vector<std::uint8_t> cleared_;
  std::vector<Column> columns_;
  std::vector<std::uint8_t> scratch_;
  bool driver_failed_ = false;
  std::uint64_t replaced_ = 0, replaced_now_ = 0;
  std::string first_replaced_, first_now_;
};

std::uint64_t size_of(std::FILE* in) {
  struct stat info;
  if (::fstat(fileno(in), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

// After a failed commit: the rows the table gained, which a failure may
// have left short of those added (no more than those, whatever other
// writers add meanwhile).
std::optional<std::uint64_t> committed_rows(const vlr::Table& table, std::optional<std::uint64_t> before,
                                            std::uint64_t added) {
  if (!before) return std::nullopt;
  try {
    const std::uint64_t now = table.size();
    return now < *before ? 0 : std::min(now - *before, added);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Whether to append and build: always or never when asked; by itself into
// an empty table, or from a CSV file of kAppendFromInputBytes or more. A
// pipe's length is not known: its rows are maintained unless the table is
// empty.
bool appends(const vlr::Table& table, std::FILE* in, bool asked_append, bool asked_maintain) {
  if (asked_append) return true;
  if (asked_maintain) return false;
  try {
    if (table.size() == 0) return true;
    return size_of(in) >= kAppendFromInputBytes;
  } catch (const std::exception&) {
    return false;  // the import itself then says what is wrong
  }
}

}  // namespace

int run_import(const Arguments& arguments) {
  const char* name = arguments.operand(0).c_str();
  const char* source = arguments.value("--from");
  const bool asked_append = arguments.has("--append");
  const bool asked_maintain = arguments.has("--maintain-keys");
  if (asked_append && asked_maintain) return bad_usage(import_command, "--append and --maintain-keys exclude each other");
  Encoding encoding = Encoding::kUtf8;
  if (const char* e = arguments.value("--encoding"); e != nullptr && !parse_encoding(e, encoding)) {
    return bad_usage(import_command, std::string("--encoding ") + e + ": not one of utf8, raw");
  }
  const bool standard_input = std::strcmp(source, kStandardInput) == 0;
  std::FILE* in = standard_input ? stdin : std::fopen(source, "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "vlr import: %s: cannot be read: %s\n", source, std::strerror(errno));
    return 1;
  }
  LibraryTable opened = open_library_table(name, true);
  if (!opened.table) {
    std::fprintf(stderr, "vlr import: %s: %s\n", name, opened.problem.c_str());
    if (!standard_input) std::fclose(in);
    return opened.status;
  }
  vlr::Table& table = *opened.table;
  const TableShape shape = shape_of(table);
  if (!shape.problem.empty()) {
    std::fprintf(stderr, "vlr import: %s: %s\n", name, shape.problem.c_str());
    if (!standard_input) std::fclose(in);
    return 1;
  }
  const bool append = appends(table, in, asked_append, asked_maintain);
  CsvReader reader(in);
  Unmappable unmappable = Unmappable::kError;
  if (const char* u = arguments.value("--unmappable")) parse_unmappable(u, unmappable);
  Importer importer(table, shape, TextCodec(encoding, table.schema().oem, unmappable), source, append);
  std::vector<std::string> values;
  int status = 0;
  CsvReader::Status read = reader.next(values);
  if (read == CsvReader::Status::kEnd) {
    importer.refuse(1, "", "no header line");
    status = 1;
  } else if (read == CsvReader::Status::kError) {
    importer.refuse(reader.line(), "", reader.problem());
    status = 1;
  } else if (!importer.take_header(values)) {
    status = 1;
  }
  // Rows are streamed in; the commit comes every few thousand rows and at
  // the end. Appended rows go home in groups, a transaction each.
  std::uint64_t added = 0;
  bool all_committed = false;
  bool group_failed = false;
  std::optional<std::uint64_t> before;
  try {
    before = table.size();
  } catch (const std::exception&) {
  }
  try {
    vlr::Stream stream = table.stream();
    std::optional<vlr::Transaction> group;
    if (append) group.emplace(table.file());
    Progress progress(size_of(in));
    while (status == 0) {
      read = reader.next(values);
      if (read == CsvReader::Status::kEnd) break;
      if (read == CsvReader::Status::kError) {
        importer.refuse(reader.line(), "", reader.problem());
        status = 1;
        break;
      }
      if (reader.blank()) continue;
      if (!importer.add(values, reader.line())) {
        status = 1;
        break;
      }
      ++added;
      if (append && added % kAppendGroup == 0) {
        try {
          group->commit();
        } catch (const vlr::Error& failure) {
          importer.refuse(reader.line(), "", error_text(failure));
          group.reset();  // a failed commit has forgotten the group
          group_failed = true;
          status = 1;
          break;
        }
        group.emplace(table.file());
      }
      progress.update(reader.consumed());
    }
    if (group) group->commit();
    stream.end();
    all_committed = !importer.driver_failed() && !group_failed;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vlr import: %s: %s\n", name, error_text(failure).c_str());
    status = 1;
  }
  if (!standard_input) std::fclose(in);
  const std::optional<std::uint64_t> committed = all_committed ? added : committed_rows(table, before, added);
  if (importer.replaced() > 0) {
    std::fprintf(stderr, "vlr import: %s: %s not in the table's character set became \"?\"; the first was %s\n",
                 source, counted(importer.replaced(), "character", "characters").c_str(),
                 importer.first_replaced().c_str());
  }
  if (committed) {
    std::printf("%s added\n", counted(*committed, "record", "records").c_str());
  } else {
    std::printf("%s added; how many of them were committed cannot be told\n",
                counted(added, "record", "records").c_str());
  }
  BuildRequest build{.show_entries = asked_append,
                     .origin = [&importer](std::uint32_t number) { return importer.origin(number); }};
  if (append && committed.value_or(added) > 0 && build_keys(table, name, build, "vlr import") != 0) {
    status = 1;
  }
  return status;
}


const Command import_command = {
    .name = "import",
    .operands = "NAME",
    .summary = "add the rows of a CSV file to a table",
    .options = {{.name = "--from", .value = "FILE.csv", .help = "the CSV file; - for standard input", .required = true},
                {.name = "--encoding", .value = "utf8|raw", .help = "text as UTF-8 (the default), or bytes as the table stores them"},
                {.name = "--append", .help = "always add without key maintenance and build the keys once at the end"},
                {.name = "--maintain-keys", .help = "never append: maintain every key as each row goes in"},
                {.name = "--unmappable", .value = "error|replace",
                 .help = "characters the table cannot hold stop the import (the default), or become \"?\"",
                 .choices = "error|replace"}},
    .run = run_import,
};

}  // namespace vlrtool
