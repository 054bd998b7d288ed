// The host runtime's own file services: files it opens by name and writes
// itself, such as the trace file. A handle is the platform's file handle
// (0 never names a file). Names go through the platform's name mapping and
// nothing else: no shell, no special names; and only plain files are opened:
// a name behind which lies a device or a pipe is refused with 5. Every
// service answers 0 or the Windows error number.
#pragma once

#include <cstdint>

using OsHandle = std::intptr_t;

// Access in bits 0 and 1 of a mode (0 read, 1 write, 2 read and write);
// sharing in bits 4 to 6: 0x10 exclusive, 0x20 deny write, 0x30 deny read,
// 0x00 and 0x40 deny nothing.
constexpr int kOsReadWrite = 0x02;
constexpr int kOsShareDenyNone = 0x40;

// Seek origins.
constexpr int kOsFromStart = 0;
constexpr int kOsFromCurrent = 1;
constexpr int kOsFromEnd = 2;

// Opens an existing file.
int __OsOpenFile(const char* name, int mode, OsHandle* handle);
// Opens the file for reading and writing, shared with everyone, creating it
// when it is missing. An existing file is opened as it is: the host never
// empties a file through these services. The attributes are not used.
int __OsCreateFile(const char* name, int attributes, OsHandle* handle);
// Moves the file position; position (may be nullptr) receives the new one.
int __OsSeekFile(OsHandle handle, std::int64_t offset, int origin, std::int64_t* position);
// Writes all bytes at the file position; a short write is 112 (disk full).
int __OsWriteFile(OsHandle handle, const void* bytes, std::uint32_t length);
int __OsCloseFile(OsHandle handle);
int __OsGetFilePos(OsHandle handle, std::int64_t* position);
int __OsGetFileLen(OsHandle handle, std::int64_t* length);

namespace host {

// Writes bytes at the end of the file as one piece, also when other
// processes append to the same file at the same time: the end is taken and
// written under a lock of the file's append byte, far beyond any data.
int append_to_file(OsHandle handle, const void* bytes, std::uint32_t length);

}  // namespace host
