/*
 * Moves memo contents between strings and the driver's storage, and blanks the current record.
 * BLOBs go through driver operations that number memos from 1, while other memos are space-padded
 * buffers read and written in place. Filling a record starts with the clear, because setting such
 * a memo copies just the given bytes and leaves the rest of the buffer as it was.
 */
#include "currentrecord.h"

#include <cstring>

#include "host/layout.h"

using host::Op;

namespace vlrtool {

std::string memo_content(DriverTable& table, int m) {
  const MemoColumn& memo = table.shape.memos[static_cast<std::size_t>(m)];
  host::DeclaredFile& file = *table.file;
  if (memo.blob) {
    const std::intptr_t blob = m + 1;
    const std::intptr_t size = file.run(Op::kBlobSize, {}, {blob}).value;
    if (size <= 0) return std::string();
    // The end of the slice is inclusive, hence size - 1; a size of 0 has already returned.
    return file.run(Op::kBlobGetSlice, {}, {blob, 0, size - 1}).text.value_or(std::string());
  }
  const HostMemoBlock* block = file.memo(m);
  if (block->buffer == nullptr) return std::string();
  std::string text(block->buffer, static_cast<std::size_t>(memo.size));
  const std::size_t last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

std::string set_memo_content(DriverTable& table, int m, std::string_view bytes) {
  const MemoColumn& memo = table.shape.memos[static_cast<std::size_t>(m)];
  host::DeclaredFile& file = *table.file;
  if (memo.blob) {
    // Empty content has no last index to pass, so nothing is written.
    if (bytes.empty()) return {};
    const auto last = static_cast<std::intptr_t>(bytes.size()) - 1;
    const int error = file.run(Op::kBlobPutSlice, {std::string(bytes)}, {m + 1, 0, last}).error;
    return error == 0 ? std::string() : host_error_text(error);
  }
  if (bytes.size() > static_cast<std::size_t>(memo.size)) {
    return "longer than the " + std::to_string(memo.size) + (memo.binary ? " bytes" : " characters") +
           " the memo holds";
  }
  HostMemoBlock* block = file.memo(m);
  std::memcpy(block->buffer, bytes.data(), bytes.size());
  return {};
}

void clear_current(DriverTable& table) {
  host::DeclaredFile& file = *table.file;
  (void)file.run(Op::kClear, {}, {0});
  std::uint8_t* record = file.record();
  // The order matters: zeros go over the whole record first, then the text columns get their
  // spaces.
  std::memset(record, 0, static_cast<std::size_t>(table.shape.record_length));
  for (const FieldColumn& column : table.shape.fields) {
    // A skipped overlay keeps its bytes as the zeros above or another column's spaces leave them.
    if (column.type != host_type::kString || column.overlay) continue;
    for (std::int32_t offset : column.offsets) {
      std::memset(record + offset, ' ', static_cast<std::size_t>(column.element_size));
    }
  }
  // The host's clear leaves a binary memo zero bytes, which would be stored
  // as its content; spaces are none.
  for (std::size_t m = 0; m < table.shape.memos.size(); ++m) {
    HostMemoBlock* block = file.memo(static_cast<int>(m));
    if (!table.shape.memos[m].blob && block->buffer != nullptr) {
      std::memset(block->buffer, ' ', static_cast<std::size_t>(table.shape.memos[m].size));
    }
  }
}

}  // namespace vlrtool
