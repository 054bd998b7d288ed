// The host runtime's name and file services: completing a file name with a
// default extension, telling whether a name is an existing folder, and
// copying or renaming a whole file. Names are written the Windows way.
#pragma once

#include <cstddef>

// Completes name into `completed` (a buffer of `size` bytes): surrounding
// spaces are dropped and, when the last part of the name has no extension,
// default_extension (".VLR") is appended. Answers 0, or 45 for a name that
// is empty, or 206 for one that does not fit.
int _drv_ChkName(const char* name, const char* default_extension, char* completed,
                 std::size_t size);

// 1 when name is an existing folder, else 0.
int _drv_PathIsDirectory(const char* name);

// Copies (rename 0) or renames (rename 1) the file from onto to. An
// existing `to` is never replaced: the answer is then 80 (the Windows
// "file exists" error). Answers 0 or the Windows error number.
int _drv_CopyOrRenameFile(const char* from, const char* to, int rename);
