// Whole-file operations of a PageFile that rest on its header copy and its
// operating-system file: issuing record and table numbers, cutting the file
// at its logical end, its length, and deleting it.
#pragma once

#include <cstdint>

namespace vlr::pagefile {

class PageFile;

// The next record or table number (one sequence serves both). The file must
// be updating (else corruption 1163) and begin access must succeed (else
// 1164); a counter that cannot go on is corruption 1173. Marks the file
// changed.
[[nodiscard]] std::uint32_t issue_number(PageFile& file);

// Sets the last issued number, leaving the guard byte alone and without
// marking the file changed.
void set_number(PageFile& file, std::uint32_t number);

// Cuts the operating-system file at the logical end, unless the file belongs
// to the commit group (its commit will settle it) or met a corruption since
// it was opened. The cut is made as an updater, which settles a pending
// journal first, and waits for every reader of a shared or deny-write file
// to leave its operation. Begin access must succeed (else corruption 1143).
void truncate_to_end(PageFile& file);

// The operating-system file's length; 0 without a file.
std::uint64_t file_length(PageFile& file);

// Forgets pending changes and deletes the operating-system file: 0 or the
// operating system's error.
[[nodiscard]] int delete_file(PageFile& file);

}  // namespace vlr::pagefile
