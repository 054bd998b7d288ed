/*
 * Opens data files and lists, describes, creates and removes their tables. A File holds only a
 * shared path and options, so questions about its tables go back to the file on disk each time.
 * Names from callers pass through table_key first, which gives the form the stored names are
 * compared in. Listings read the file's table list directly; reading a schema, creating and
 * removing run statements on a declared table. Where several steps must see the same state, one
 * DriverLock spans them, and the locks taken inside it only nest.
 */
#include "vellanor/file.h"

#include <sys/stat.h>

#include <cstring>

#include "api/addbatch.h"
#include "api/ansitext.h"
#include "api/declaration.h"
#include "api/drivercalls.h"
#include "entry/filecatalogue.h"
#include "api/filestate.h"
#include "api/schemalayout.h"
#include "host/collation.h"
#include "host/hosterror.h"
#include "host/names.h"
#include "host/secret.h"
#include "platform/nativepaths.h"
#include "tables/tablename.h"

namespace vlr::api {

// Gives the name as the file stores it: "orders" becomes "ORDERS". The limit of 100 counts bytes
// after the conversion to ANSI, not those of the UTF-8 text.
std::string table_key(std::string_view name) {
  std::optional<std::string> ansi = utf8_to_ansi(name);
  // A NUL would cut the name where the driver reads it as a C text.
  constexpr std::string_view kNeverInAName("\\\0", 2);
  if (!ansi || ansi->empty() || ansi->size() > 100 || ansi->find_first_of(kNeverInAName) != std::string::npos) {
    throw std::invalid_argument("not a table name: \"" + std::string(name) + "\"");
  }
  return folded(*ansi);
}

namespace {

constexpr std::size_t kLongestPath = 260;

using vlr::File;

bool exists(const std::string& name) {
  struct stat info;
  return ::stat(platform::native_path(name.c_str()).c_str(), &info) == 0;
}

// A file that is not there yet has no tables, which is no error: one opened with create may be
// listed before its first table is made. Only catalog sets counts, as it alone uses the record
// counts.
std::vector<entry::StoredTable> stored_tables(const File::State& state, bool counts) {
  if (!exists(state.path)) return {};
  entry::TableList list = entry::list_tables(state.path, state.options.owner, counts);
  if (list.error != 0) {
    const char* meaning = host::host_error_meaning(list.error);
    throw explained_open_error(vlr::Error(list.error, meaning != nullptr ? meaning : "error", state.path, "", list.corruption),
                               state.path, false);
  }
  return list.tables;
}

// While it lives, the process's collation table is the one named; the one
// before comes back afterwards. Tables take theirs from it when created.
class CollationInForce {
 public:
  // The last argument 0 reads the table in force and 1 sets it. Every name but "WESTERN" gives the
  // binary order. The table belongs to the whole process, so the driver lock must be held for as
  // long as this object lives.
  explicit CollationInForce(const std::string& name) {
    Hst$AccessColSeqInfo(saved_.data(), 0);
    host::CollationTable wanted = name == "WESTERN" ? host::western_collation() : host::binary_collation();
    Hst$AccessColSeqInfo(wanted.data(), 1);
  }
  ~CollationInForce() { Hst$AccessColSeqInfo(saved_.data(), 1); }
  CollationInForce(const CollationInForce&) = delete;
  CollationInForce& operator=(const CollationInForce&) = delete;

 private:
  host::CollationTable saved_{};
};

}  // namespace
}  // namespace vlr::api

namespace vlr {
inline namespace v1 {

// Runs when the last holder of the shared state lets go, while the password's memory is still
// owned.
File::State::~State() { host::wipe(options.owner); }

void File::flush() const { api::flush_batch(); }

// Writing needs both the caller's wish and a file opened for it, so a read-only file never asks
// for write access. The share option serves as an index into access_code's three share codes.
unsigned File::State::access(bool writing_too) const {
  return api::access_code(writing_too && writing(), static_cast<int>(options.share));
}

std::string File::State::name_text(const std::string& table_ansi) const {
  return path + tables::kTableSeparator + table_ansi;
}

File File::open(std::string_view path, OpenOptions options) {
  // The view need not end in a NUL, which the C call below relies on.
  const std::string given(path);
  char completed[api::kLongestPath];
  // Completes the path, so that "shop" becomes "shop.VLR" while "shop.dat" keeps its extension.
  // The completed path is the one kept and used from here on.
  if (int error = _drv_ChkName(given.c_str(), tables::kDataFileExtension, completed, sizeof completed);
      error != 0) {
    throw api::error_of(error, given, "");
  }
  auto state = std::make_shared<State>();
  state->path = completed;
  state->options = std::move(options);
  api::DriverLock lock;
  // The create option only lets a missing file pass; nothing is written here, and the file comes
  // with the first create_table.
  if (!api::exists(state->path)) {
    if (!state->options.create) throw Error(errc::kNotFound, "file not found", state->path, "");
    if (!state->writing()) throw Error(errc::kAccessDenied, "a file opened for reading cannot be created", state->path, "");
  } else {
    (void)api::stored_tables(*state, false);  // a data file, and the owner password fits
  }
  return File(std::move(state));
}

const std::string& File::path() const { return state_->path; }
const OpenOptions& File::options() const { return state_->options; }

std::vector<std::string> File::tables() const {
  api::DriverLock lock;
  std::vector<std::string> names;
  for (const entry::StoredTable& t : api::stored_tables(*state_, false)) {
    names.push_back(api::ansi_to_utf8(t.name));
  }
  return names;
}

bool File::has_table(std::string_view name) const {
  const std::string key = api::table_key(name);
  api::DriverLock lock;
  for (const entry::StoredTable& t : api::stored_tables(*state_, false)) {
    // Both sides are folded ANSI, so a plain comparison finds "LINES" when asked for "lines".
    if (t.name == key) return true;
  }
  return false;
}

std::vector<TableEntry> File::catalog() const {
  api::DriverLock lock;
  std::vector<TableEntry> entries;
  for (const entry::StoredTable& t : api::stored_tables(*state_, true)) {
    entries.push_back({api::ansi_to_utf8(t.name), t.number, t.records});
  }
  return entries;
}

// Asks the file system, not the driver. It takes no driver lock and so does not commit a waiting
// batch of adds, which flush does. Unlike tables, it throws when the file is missing.
std::uint64_t File::length() const {
  struct stat info;
  if (::stat(platform::native_path(state_->path.c_str()).c_str(), &info) != 0) {
    throw Error(errc::kNotFound, "file not found", state_->path, "");
  }
  return static_cast<std::uint64_t>(info.st_size);
}

TableName TableName::parse(std::string_view text) {
  const std::string whole(text);
  const tables::ParsedName parsed = tables::parse_name(whole.c_str());
  if (parsed.error != host::HostError::kNone) throw std::invalid_argument("not a table name: \"" + whole + "\"");
  // The table's part is cut from the caller's own text, after the two characters of the separator,
  // and keeps its case; table_key folds it when it is used.
  const std::size_t at = tables::separator_position(whole);
  return {parsed.file, at == std::string::npos ? std::string(tables::kUnnamedTable) : whole.substr(at + 2)};
}

void File::remove(std::string_view name) const {
  const std::string key = api::table_key(name);
  if (!state_->writing()) throw Error(errc::kAccessDenied, "the file is open for reading", state_->path, key);
  // Removing takes no record layout, so the declaration needs only the name and the password.
  api::Statements statements(api::declare_unknown_table(state_->name_text(key), state_->options.owner),
                                  state_->path, api::ansi_to_utf8(key));
  statements.run(host::Op::kRemove);
}

Schema read_schema(File& file, std::string_view table) {
  const File::State& state = *file.state();
  const std::string key = api::table_key(table);
  api::DriverLock lock;  // no other open may share the reading one
  api::Statements statements(api::declare_unknown_table(state.name_text(key), state.options.owner),
                                  state.path, api::ansi_to_utf8(key));
  try {
    statements.run(host::Op::kOpen, {}, {static_cast<std::intptr_t>(state.access(false))});
  } catch (const Error& error) {
    throw api::explained_open_error(error, state.path, false);
  }
  // The descriptors belong to the open table, which closes when statements goes out of scope, so
  // the schema is built from them before that.
  const host::OpenTable& descriptors = *statements.declared().table();
  Schema schema = api::schema_of(descriptors, entry::collation_name(descriptors));
  schema.table = api::ansi_to_utf8(key);
  return schema;
}

void create_table(File& file, std::string_view name, const Schema& schema, CreateOptions options) {
  const File::State& state = *file.state();
  const std::string key = api::table_key(name);
  const std::string table = api::ansi_to_utf8(key);
  const api::Layout layout(schema);
  if (!state.writing()) throw Error(errc::kAccessDenied, "the file is open for reading", state.path, table);
  // Held from the check for the name to the create, so that no other thread can make the same
  // table in between. has_table takes the lock again, which only deepens it.
  api::DriverLock lock;
  if (!options.replace && file.has_table(name)) {
    throw Error(errc::kAccessDenied, "a table of that name exists", state.path, table);
  }
  api::Statements statements(
      api::declare_table(state.name_text(key), layout, schema, state.options.owner, true), state.path, table);
  // Declared after the lock and so destroyed before it: the former collation is back before
  // another thread can enter the driver.
  api::CollationInForce collation(schema.collation);
  statements.run(host::Op::kCreate);
}

}  // namespace v1
}  // namespace vlr
