/*
 * Runs the file calls against real files in a scratch folder and checks both the returned value
 * and the error left behind. Most tests create their file through put, which closes its handle
 * again, so that only the handles a test opens itself affect sharing. GetLastError is read
 * straight after the call under test, because a later call may overwrite it. The later tests cover
 * handles shared between threads and the translation of Windows-style names, the latter by
 * pointing a drive letter at the scratch folder through the environment.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/nativepaths.h"
#include "platform/scratch_folder_testing.h"
#include "platform/win32.h"

namespace platform {
namespace {

using testing::read_whole_file;
using testing::ScratchFolder;

// Leaves out FILE_SHARE_DELETE in spite of its name; the deletion test depends on that and adds
// the flag itself where it wants it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

HANDLE open_file(const std::string& path, DWORD access, DWORD share,
                 DWORD disposition) {
  return CreateFileA(path.c_str(), access, share, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, 0);
}

// Replaces the whole content, since CREATE_ALWAYS empties an existing file. A failed ASSERT leaves
// only this helper, not the test that called it.
void put(const std::string& path, const std::string& content) {
  HANDLE file = open_file(path, kReadWrite, kShareAll, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written;
  ASSERT_TRUE(WriteFile(file, content.data(), static_cast<DWORD>(content.size()),
                        &written, nullptr));
  ASSERT_TRUE(CloseHandle(file));
}

TEST(GetFileType, TellsPlainFilesFromDevicesAndPipes) {
  ScratchFolder folder;
  const std::string plain = folder.file("plain"), fifo = folder.file("fifo");
  put(plain, "x");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string name;
    DWORD type;
  };
  for (const Case& c : {Case{plain, FILE_TYPE_DISK}, Case{"/dev/null", FILE_TYPE_CHAR},
                        Case{fifo, FILE_TYPE_PIPE}}) {
    HANDLE file = open_file(c.name, kReadWrite, kShareAll, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.name;
    EXPECT_EQ(GetFileType(file), c.type) << c.name;
    CloseHandle(file);
  }
  // A number that names no entry gives the unknown type rather than a crash.
  EXPECT_EQ(GetFileType(12345), FILE_TYPE_UNKNOWN);
}

TEST(CreateFile, DispositionsAndTheirErrors) {
  ScratchFolder folder;
  std::string path = folder.file("data.vlr");
  EXPECT_EQ(open_file(path, GENERIC_READ, kShareAll, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The folder is missing here, not just the file, so even OPEN_ALWAYS cannot create it, and the
  // error differs from the one above.
  EXPECT_EQ(open_file(folder.file("no/such/file"), kReadWrite, kShareAll, OPEN_ALWAYS),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(open_file(folder.path(), GENERIC_READ, kShareAll, OPEN_EXISTING),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The file does not exist yet, but the missing GENERIC_WRITE is noticed first, so the error is
  // about the parameters.
  EXPECT_EQ(open_file(path, GENERIC_READ, kShareAll, TRUNCATE_EXISTING),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // Creates the file, hence error 0 with OPEN_ALWAYS; the same call further down finds it and
  // leaves ERROR_ALREADY_EXISTS.
  HANDLE file = open_file(path, kReadWrite, kShareAll, OPEN_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(CloseHandle(file));
  // The first close took the entry out of the table, so the same number now names nothing.
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  EXPECT_EQ(open_file(path, kReadWrite, kShareAll, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

  put(path, "old content");
  file = open_file(path, kReadWrite, kShareAll, OPEN_ALWAYS);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // OPEN_ALWAYS keeps all 11 bytes of "old content", while CREATE_ALWAYS and TRUNCATE_EXISTING
  // below cut them to 0.
  EXPECT_EQ(GetFileSize(file, nullptr), 11u);
  CloseHandle(file);
  file = open_file(path, kReadWrite, kShareAll, CREATE_ALWAYS);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(GetFileSize(file, nullptr), 0u);
  CloseHandle(file);
  put(path, "old content");
  file = open_file(path, GENERIC_WRITE, kShareAll, TRUNCATE_EXISTING);
  EXPECT_EQ(GetFileSize(file, nullptr), 0u);
  CloseHandle(file);
}

TEST(CreateFile, AccessIsEnforcedPerHandle) {
  ScratchFolder folder;
  std::string path = folder.file("data");
  put(path, "abc");
  char buffer[4];
  // Starts at a value no call here should report, so the check for 0 proves that a refused write
  // clears the count.
  DWORD done = 7;
  HANDLE reader = open_file(path, GENERIC_READ, kShareAll, OPEN_EXISTING);
  EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(SetEndOfFile(reader));
  EXPECT_FALSE(FlushFileBuffers(reader));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Both handles are open on the same file at once, and each is held to its own access: this one
  // may write but not read.
  HANDLE writer = open_file(path, GENERIC_WRITE, kShareAll, OPEN_EXISTING);
  EXPECT_FALSE(ReadFile(writer, buffer, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(ReadFile(12345, buffer, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The file holds "abc", so asking for 4 bytes returns 3 and the next read starts at the end.
  EXPECT_TRUE(ReadFile(reader, buffer, 4, &done, nullptr));
  EXPECT_EQ(done, 3u);
  EXPECT_TRUE(ReadFile(reader, buffer, 4, &done, nullptr));
  EXPECT_EQ(done, 0u);  // end of file is not an error
  CloseHandle(reader);
  CloseHandle(writer);
}

// On Linux each write to /dev/full fails with ENOSPC, which tests the disk-full path without
// filling a disk. Where the device cannot be opened the test is skipped.
TEST(WriteFile, AFullDeviceReportsDiskFull) {
  HANDLE full = open_file("/dev/full", GENERIC_WRITE, kShareAll, OPEN_EXISTING);
  if (full == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no /dev/full";
  DWORD written = 5;
  EXPECT_FALSE(WriteFile(full, "data", 4, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(written, 0u);
  CloseHandle(full);
}

TEST(FilePointer, SixtyFourBitPositionsAndEndOfFile) {
  ScratchFolder folder;
  HANDLE file = open_file(folder.file("big"), kReadWrite, kShareAll, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // High 1 and low 0x10 make position 0x100000010, just over 4 GiB. Writing 4 bytes there gives a
  // size of 0x100000014, mostly a hole on file systems that support sparse files.
  LONG high = 1;
  EXPECT_EQ(SetFilePointer(file, 0x10, &high, FILE_BEGIN), 0x10u);
  EXPECT_EQ(high, 1);
  DWORD done;
  ASSERT_TRUE(WriteFile(file, "tail", 4, &done, nullptr));
  DWORD size_high = 0;
  EXPECT_EQ(GetFileSize(file, &size_high), 0x14u);
  EXPECT_EQ(size_high, 1u);
  high = 0;
  EXPECT_EQ(SetFilePointer(file, 0, &high, FILE_CURRENT), 0x14u);
  EXPECT_EQ(high, 1);
  high = -1;  // -4 as a 64-bit distance
  // The end is 0x100000014, and 4 less is 0x100000010: low word 0x10, high word 1, where "tail"
  // begins.
  EXPECT_EQ(SetFilePointer(file, -4, &high, FILE_END), 0x10u);
  EXPECT_EQ(high, 1);
  char back[4];
  ASSERT_TRUE(ReadFile(file, back, 4, &done, nullptr));
  EXPECT_EQ(std::string(back, 4), "tail");

  // Without a high word the result must fit 32 bits; a position whose low
  // word looks like the failure value is told apart by the error.
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  // This one is a real failure: the read left the position at 0x100000014, the failed seeks did
  // not move it, and one less still needs more than 32 bits.
  EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_CURRENT) + 0u, INVALID_SET_FILE_POINTER);
  high = 0;
  // With a high word of 0 the low word -1 is taken as unsigned, so this seeks to 4294967295 and
  // succeeds.
  EXPECT_EQ(SetFilePointer(file, -1, &high, FILE_BEGIN), 0xFFFFFFFFu);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

  EXPECT_EQ(SetFilePointer(file, 10, nullptr, FILE_BEGIN), 10u);
  // Cuts the file from over 4 GiB to the 10 bytes before the pointer; size_high, 1 since the
  // earlier call, must be written back to 0.
  EXPECT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(GetFileSize(file, &size_high), 10u);
  EXPECT_EQ(size_high, 0u);
  EXPECT_TRUE(FlushFileBuffers(file));
  CloseHandle(file);
}

TEST(DeleteFile, HonoursTheShareDeleteOfOpenHandles) {
  ScratchFolder folder;
  std::string path = folder.file("data");
  put(path, "x");
  HANDLE file = open_file(path, GENERIC_READ, kShareAll, OPEN_EXISTING);
  // The open handle was not given FILE_SHARE_DELETE, so the name must survive this call; the
  // reopening below relies on it.
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(file);
  file = open_file(path, GENERIC_READ, kShareAll | FILE_SHARE_DELETE, OPEN_EXISTING);
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  char c;
  DWORD done;
  EXPECT_TRUE(ReadFile(file, &c, 1, &done, nullptr));  // still readable
  EXPECT_EQ(done, 1u);
  CloseHandle(file);
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A missing folder on the way is reported differently from a missing file in a folder that
  // exists.
  EXPECT_FALSE(DeleteFileA(folder.file("none/data").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA(folder.path().c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// Threads opening, using and closing handles at once, one of them closing
// a handle another may still be using.
TEST(HandleTable, ThreadsShareItSafely) {
  ScratchFolder folder;
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::string shared_path = folder.file("shared");
  put(shared_path, "0123456789");
  HANDLE shared = open_file(shared_path, GENERIC_READ, kShareAll, OPEN_EXISTING);
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so the counters need no lock; they are read after the
  // joins.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::string path = folder.file("own" + std::to_string(t));
      for (int round = 0; round < kRounds; ++round) {
        HANDLE file = open_file(path, kReadWrite, kShareAll, OPEN_ALWAYS);
        DWORD done = 0;
        char byte = static_cast<char>('a' + t);
        // Each round opens the file afresh with position 0, so without this seek every round would
        // overwrite the first byte.
        SetFilePointer(file, 0, nullptr, FILE_END);
        if (!WriteFile(file, &byte, 1, &done, nullptr) || done != 1) ++failures[t];
        if (!CloseHandle(file)) ++failures[t];
        char buffer[4];
        ReadFile(shared, buffer, sizeof buffer, &done, nullptr);  // may be closed
      }
    });
  }
  // Closed while the threads may still be reading through it; an entry in use has to outlive its
  // removal from the table.
  CloseHandle(shared);
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0);
    // One byte per round was appended, so the file must hold exactly 200 copies of the thread's
    // letter, with none lost or written to another thread's file.
    EXPECT_EQ(read_whole_file(folder.file("own" + std::to_string(t))),
              std::string(kRounds, static_cast<char>('a' + t)));
  }
}

// Turns the real scratch path into one with backslashes, so that it can follow a drive letter.
std::string windows_style(const std::string& path) {
  std::string name = path;
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

TEST(WindowsNames, DriveLettersBackslashesAndCase) {
  ScratchFolder folder;
  ASSERT_EQ(mkdir(folder.file("Data").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(folder.file("Data/Sub").c_str(), 0700), 0);
  std::string table = folder.file("Data/Sub/Table.VLR");
  put(table, "T");
  // Makes drive Q stand for the scratch folder. The names below differ from the real ones in case
  // and in the kind of slash, and must still lead to the same file.
  setenv("VLR_DRIVE_Q", folder.path().c_str(), 1);

  EXPECT_EQ(native_path("q:\\DATA\\sub\\table.vlr"), table);
  EXPECT_EQ(native_path("Q:/data/SUB/TABLE.vlr"), table);
  HANDLE file = open_file("Q:\\data\\sub\\TABLE.VLR", GENERIC_READ, kShareAll,
                          OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);

  // A new file keeps the case given; the folders it goes in are found.
  file = open_file("Q:\\DATA\\sub\\NewFile.Dat", kReadWrite, kShareAll, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_EQ(read_whole_file(folder.file("Data/Sub/NewFile.Dat")), "");
  EXPECT_EQ(native_path("Q:\\Data\\Sub\\NEWFILE.DAT"), folder.file("Data/Sub/NewFile.Dat"));
  // Where a folder is missing there is nothing to match against, so the rest of the name is kept
  // as written.
  EXPECT_EQ(native_path("Q:\\Data\\Missing\\x"), folder.file("Data/Missing/x"));
  unsetenv("VLR_DRIVE_Q");

  // Without a setting for the drive the letter is dropped.
  EXPECT_EQ(native_path(("Z:" + windows_style(folder.file("data/sub/table.vlr"))).c_str()),
            table);
  // The drive letter works in lower case too, and DeleteFileA translates names the same way as
  // CreateFileA.
  EXPECT_TRUE(DeleteFileA(("z:" + windows_style(folder.file("DATA/SUB/TABLE.VLR"))).c_str()));
  EXPECT_EQ(native_path("relative\\name.vlr"), "relative/name.vlr");
}

}  // namespace
}  // namespace platform
