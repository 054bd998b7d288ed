/*
 * Keeps a table's trace settings and appends a program's own lines to the trace file. Setting a
 * name closes the open handle, stores a copy of the name and switches tracing on; an empty name
 * switches it off and frees the copy. An append needs tracing on, and uses the table's handle if
 * there is one.
 */
#include "props/traceproperties.h"

#include <cstring>

#include "host/alloc.h"
#include "host/osfiles.h"
#include "props/propertytext.h"

namespace vlr::props {
namespace {

constexpr char kLineEnd[] = "\r\n";

// Appends the text and a line end; the file is opened (created when
// missing) for this and closed again unless the host holds it open.
void append(host::OpenTable& table, std::string_view text) {
  OsHandle file = table.trace_file;
  const bool opened_here = file == 0;
  if (opened_here) {
    if (table.trace_file_name == nullptr || table.trace_file_name[0] == '\0') return;
    // Opening is tried first, so that an existing file is added to; only when that fails is the
    // file created.
    if (__OsOpenFile(table.trace_file_name, kOsReadWrite, &file) != 0 &&
        __OsCreateFile(table.trace_file_name, 0, &file) != 0) {
      return;
    }
  }
  // The line end follows only when the text was written without an error.
  if (__OsSeekFile(file, 0, kOsFromEnd, nullptr) == 0 &&
      __OsWriteFile(file, text.data(), static_cast<std::uint32_t>(text.size())) == 0) {
    (void)__OsWriteFile(file, kLineEnd, sizeof kLineEnd - 1);
  }
  if (opened_here) (void)__OsCloseFile(file);
}

void name_trace_file(host::OpenTable& table, std::string_view name) {
  // The open handle belongs to the old name, so it is closed before the name changes.
  close_trace_file(table);
  if (name.empty()) {
    table.tracing = 0;
    host::release(table.trace_file_name);
    table.trace_file_name = nullptr;
    return;
  }
  auto* copy = static_cast<char*>(host::reallocate(table.trace_file_name, name.size() + 1));
  if (copy == nullptr) return;  // no memory: the setting is skipped
  std::memcpy(copy, name.data(), name.size());
  copy[name.size()] = '\0';
  table.trace_file_name = copy;
  table.tracing = 1;
}

}  // namespace

std::optional<std::string> read_trace_property(const host::OpenTable& table, int number) {
  if (number == kTraceFileProperty) return table.tracing != 0 ? text_of(table.trace_file_name) : std::string();
  if (number == kTraceLevelProperty) return decimal(table.trace_level);
  return std::nullopt;
}

bool set_trace_property(host::OpenTable& table, int number, std::string_view value) {
  switch (number) {
    case kTraceAppendProperty:
      if (table.tracing != 0) append(table, value);
      return true;
    case kTraceFileProperty:
      name_trace_file(table, value);
      return true;
    case kTraceLevelProperty:
      // Only the low 8 bits are kept: 257 sets level 1.
      table.trace_level = static_cast<std::uint8_t>(leading_decimal(value) & 0xFF);
      return true;
    default:
      return false;
  }
}

void close_trace_file(host::OpenTable& table) {
  if (table.trace_file != 0) (void)__OsCloseFile(table.trace_file);
  table.trace_file = 0;
}

}  // namespace vlr::props
