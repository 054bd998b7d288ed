// vlr import NAME --from FILE.csv: adds the rows of a CSV file to a table
// through the driver, its keys maintained. The header line names the
// table's fields and memos (a "record" column is passed over, so that a
// dump in CSV imports again); BLOBs are given in base64. The first bad
// value or duplicate key stops the import with its line; the rows before it
// stay added. With --append the rows are added without key maintenance and
// the keys are built once at the end, the fast way to load a big table.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "commands.h"
#include "drivertable.h"
#include "fieldtext.h"
#include "keybuilder.h"
#include "host/driverblocks.h"
#include "tables/memos.h"
#include "tables/table.h"

using host::Op;

namespace vlrtool {
namespace {


constexpr std::uint64_t kAppendGroup = 20000;

int usage() {
  std::fprintf(stderr, "usage: vlr import NAME --from FILE.csv [--append]\n");
  return 2;
}

// One CSV record, which may run over several lines inside quotes. Answers
// false at the end of the input; line counts the lines read.
bool read_csv_row(std::istream& in, std::vector<std::string>& cells, int& line) {
  cells.clear();
  std::string text;
  if (!std::getline(in, text)) return false;
  ++line;
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0;; ++i) {
    if (i == text.size()) {
      if (!quoted) break;
      std::string more;
      if (!std::getline(in, more)) break;
      ++line;
      cell += '\n';
      text = more;
      i = static_cast<std::size_t>(-1);
      continue;
    }
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells.push_back(cell);
      cell.clear();
    } else if (c != '\r') {
      cell += c;
    }
  }
  cells.push_back(cell);
  return true;
}

// What a header column names: a field, a memo, or nothing.
struct Column {
  const DriverField* field = nullptr;
  int memo = -1;
};

void clear_record(DriverTable& t) {
  host::DeclaredFile& file = *t.file;
  std::memset(file.record(), 0, static_cast<std::size_t>(file.table()->record_length));
  for (const DriverField& f : t.fields) text_to_field(f, "", file.record());
  vlr::OpenTable* table = file.table();
  vlr::Table* open = vlr::Table::of(table);
  for (std::size_t m = 0; m < t.memos.size(); ++m) {
    vlr::MemoDescriptor& memo = table->memos[m];
    if (t.memos[m].blob) {
      if (open != nullptr && open->has_memo_states()) (void)vlr::resize_blob(open->memo(static_cast<int>(m)), 0);
    } else if (memo.buffer != nullptr) {
      std::memset(memo.buffer, t.memos[m].binary ? 0 : ' ', static_cast<std::size_t>(memo.size));
    }
  }
}

bool set_memo(DriverTable& t, int m, const std::string& value) {
  host::DeclaredFile& file = *t.file;
  const DriverMemo& memo = t.memos[static_cast<std::size_t>(m)];
  if (memo.blob) {
    std::string bytes;
    if (!base64_decode(value, bytes)) return false;
    if (bytes.empty()) return true;
    const auto last = static_cast<std::intptr_t>(bytes.size()) - 1;
    return file.run(Op::kBlobPutSlice, {bytes}, {m + 1, 0, last}).error == 0;
  }
  if (value.size() > static_cast<std::size_t>(memo.size)) return false;
  std::memcpy(file.table()->memos[m].buffer, value.data(), value.size());
  return true;
}

}  // namespace

int run_import(int argc, char** argv) {
  const char* name = nullptr;
  const char* csv = nullptr;
  bool append = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--from") == 0 && i + 1 < argc) {
      csv = argv[++i];
    } else if (std::strcmp(argv[i], "--append") == 0) {
      append = true;
    } else if (name == nullptr && argv[i][0] != '-') {
      name = argv[i];
    } else {
      return usage();
    }
  }
  if (name == nullptr || csv == nullptr) return usage();
  std::ifstream in(csv, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vlr import: %s: cannot be read\n", csv);
    return 1;
  }
  DriverTable t = open_driver_table(name, true);
  if (t.file == nullptr) {
    std::fprintf(stderr, "vlr import: %s: %s\n", name, t.problem.c_str());
    return t.status;
  }
  int line = 0;
  std::vector<std::string> cells;
  if (!read_csv_row(in, cells, line)) {
    std::fprintf(stderr, "vlr import: %s: no header line\n", csv);
    return 1;
  }
  std::vector<Column> columns;
  for (const std::string& heading : cells) {
    Column column;
    for (const DriverField& f : t.fields) {
      if (strcasecmp(f.name.c_str(), heading.c_str()) == 0) column.field = &f;
    }
    for (std::size_t m = 0; m < t.memos.size(); ++m) {
      if (strcasecmp(t.memos[m].name.c_str(), heading.c_str()) == 0) column.memo = static_cast<int>(m);
    }
    if (column.field == nullptr && column.memo < 0 && strcasecmp(heading.c_str(), "record") != 0) {
      std::fprintf(stderr, "vlr import: %s line 1: no field or memo %s\n", csv, heading.c_str());
      return 1;
    }
    columns.push_back(column);
  }
  // Rows are streamed in; the commit comes every few thousand rows and at the end.
  host::DeclaredFile& file = *t.file;
  file.table()->state_word |= vlr::kStateStreaming;
  if (append) (void)file.run(Op::kLogoutAdd);
  std::uint64_t lines = 0;
  {
    std::ifstream counting(csv, std::ios::binary);
    for (std::string text; std::getline(counting, text);) ++lines;
  }
  Progress progress(lines > 0 ? lines - 1 : 0);
  std::uint64_t added = 0;
  int status = 0;
  while (status == 0 && read_csv_row(in, cells, line)) {
    if (cells.size() == 1 && cells[0].empty()) continue;
    clear_record(t);
    for (std::size_t i = 0; i < cells.size() && i < columns.size(); ++i) {
      const Column& column = columns[i];
      const bool good = column.field != nullptr ? text_to_field(*column.field, cells[i], file.record())
                        : column.memo >= 0      ? set_memo(t, column.memo, cells[i])
                                                : true;
      if (!good) {
        std::fprintf(stderr, "vlr import: %s line %d: bad value for %s: %s\n", csv, line,
                     column.field != nullptr ? column.field->name.c_str() : t.memos[static_cast<std::size_t>(column.memo)].name.c_str(),
                     cells[i].c_str());
        status = 1;
        break;
      }
    }
    if (status != 0) break;
    if (cells.size() > columns.size()) {
      std::fprintf(stderr, "vlr import: %s line %d: more values than columns\n", csv, line);
      status = 1;
      break;
    }
    host::Result result = file.run(append ? Op::kAppend : Op::kAdd);
    if (result.error != 0) {
      std::fprintf(stderr, "vlr import: %s line %d: %s\n", csv, line, host_error_text(result.error).c_str());
      status = 1;
      break;
    }
    ++added;
    // Appended rows go home in groups, a commit each, not every few thousand.
    if (append && added % kAppendGroup == 0) {
      if (int error = file.run(Op::kCommit).error; error != 0) {
        std::fprintf(stderr, "vlr import: %s line %d: %s\n", csv, line, host_error_text(error).c_str());
        status = 1;
        break;
      }
      (void)file.run(Op::kLogoutAdd);
    }
    progress.step();
  }
  file.table()->state_word &= ~vlr::kStateStreaming;
  int error = append ? file.run(Op::kCommit).error : 0;
  if (error == 0) error = file.run(Op::kFlush).error;
  if (error != 0) {
    std::fprintf(stderr, "vlr import: %s: %s\n", name, host_error_text(error).c_str());
    status = 1;
  }
  std::printf("%llu records added\n", static_cast<unsigned long long>(added));
  if (append && added > 0 && build_keys(t, name, BuildRequest{}, "vlr import") != 0) status = 1;
  return status;
}

}  // namespace vlrtool
