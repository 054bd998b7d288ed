// vlr info FILE [--json]: the header of a data file and its regions, in
// readable lines or as one JSON object. It only reads: a file that is not a
// data file (missing, empty, short, a folder, anything without the header's
// signature, an enciphered file without its owner password) gets one line
// on standard error and exit status 1.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "commands.h"
#include "dataname.h"
#include "api/json.h"
#include "ownerpassword.h"
#include "pagefile/fileheader.h"
#include "pagefile/osfile.h"
#include "pagefile/regions.h"
#include "tree/filecheck.h"

namespace vlrtool {
namespace {

using vlr::pagefile::FileHeader;

// One region as the two printers show it. The bounds are copied from the header as they stand;
// pages counts something only while whole is true, so the printers test whole first.
struct RegionLine {
  int size_class;
  std::uint32_t start;
  std::uint32_t end;
  bool whole;  // the bounds are ordered and hold whole pages
  std::uint32_t pages;
};

// Pages of region i take i units each, so the count is the distance between the bounds divided by
// i: region 5 from 6 to 11 has 5 units and 1 page. Reversed bounds keep whole false and pages 0,
// because the unsigned subtraction would wrap to a huge count.
RegionLine region_line(const vlr::pagefile::FileHeader& header, int i) {
  RegionLine line{i, header.region_start(i), header.region_end(i), false, 0};
  if (line.end >= line.start) {
    std::uint32_t units = line.end - line.start;
    // Region 0 would have pages of no units, so dividing by i is out of the question; it is whole
    // just when it is empty.
    if (i == 0) {
      line.whole = units == 0;
    } else {
      // Region 2 from 0 to 6 gives 6 % 2 == 0 and 3 pages. Six units in region 4 would leave 2
      // over, so whole stays false although the division still yields 1.
      line.whole = units % static_cast<std::uint32_t>(i) == 0;
      line.pages = units / static_cast<std::uint32_t>(i);
    }
  }
  return line;
}


void print_text(const char* path, const vlr::pagefile::FileHeader& h, std::uint64_t os_length) {
  std::printf("file: %s\n", path);
  // The signature can be a literal because run_info prints nothing until read_header has answered
  // nullptr, which it does for HeaderRead::kValid alone.
  std::printf("signature: vElN\n");
  std::printf("journal start: %u\n", h.journal_start());
  std::printf("journal end: %u%s\n", h.journal_end(), h.journal_pending() ? " (a journal is pending)" : "");
  std::printf("number counter: %u\n", h.number());
  std::printf("change counter: %d\n", h.change_counter());
  std::printf("root: %d\n", h.root());
  for (int i = 0; i < vlr::pagefile::kRegionCount; ++i) {
    RegionLine line = region_line(h, i);
    // Equal bounds mean an empty region and give no line. Reversed bounds are not equal, so they
    // still show up, with the message below.
    if (line.start == line.end) continue;
    if (line.whole) {
      std::printf("region %d: start %u, end %u, pages %u\n", i, line.start, line.end, line.pages);
    } else {
      std::printf("region %d: start %u, end %u, bounds do not hold whole pages\n", i, line.start, line.end);
    }
  }
  std::printf("logical end: %llu\n", static_cast<unsigned long long>(vlr::pagefile::logical_end(h)));
  std::printf("operating-system length: %llu\n", static_cast<unsigned long long>(os_length));
}

// Writes the same values as print_text in a single line, piece by piece. The path goes through
// json_quote because a file name may hold quotes or backslashes.
void print_json(const char* path, const vlr::pagefile::FileHeader& h, std::uint64_t os_length) {
  std::printf("{\"file\": %s, \"signature\": \"vElN\", ", vlr::api::json_quote(path).c_str());
  std::printf("\"journal_start\": %u, \"journal_end\": %u, ", h.journal_start(), h.journal_end());
  std::printf("\"number_counter\": %u, \"change_counter\": %d, \"root\": %d, ", h.number(),
              h.change_counter(), h.root());
  std::printf("\"regions\": [");
  // Stays empty until a region has been printed, so skipped regions at the front leave no stray
  // comma.
  const char* separator = "";
  for (int i = 0; i < vlr::pagefile::kRegionCount; ++i) {
    RegionLine line = region_line(h, i);
    if (line.start == line.end) continue;
    std::printf("%s{\"class\": %d, \"start\": %u, \"end\": %u, ", separator, i, line.start, line.end);
    if (line.whole) {
      std::printf("\"pages\": %u}", line.pages);
    } else {
      // null keeps the member present for readers of the JSON where no page count can be given.
      std::printf("\"pages\": null}");
    }
    separator = ", ";
  }
  std::printf("], \"logical_end\": %llu, \"os_length\": %llu}\n",
              static_cast<unsigned long long>(vlr::pagefile::logical_end(h)),
              static_cast<unsigned long long>(os_length));
}

// Answers the exit status, so that run_info can return the call itself.
int not_a_data_file(const char* path, const char* why) {
  std::fprintf(stderr, "vlr info: %s: not a data file (%s)\n", path, why);
  return 1;
}

// Reads the header; answers nullptr or why the file is not a data file.
const char* read_header(const char* path, const std::string& owner, vlr::pagefile::FileHeader& header, std::uint64_t& os_length) {
  std::error_code error;
  // The form with an error_code reports a failure without throwing; this matters because the try
  // block starts further down.
  auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return "no such file";
  if (!std::filesystem::is_regular_file(status)) return "not a regular file";
  vlr::pagefile::OsFile file;
  if (file.open(path, vlr::pagefile::kOpenDirect | vlr::pagefile::kOpenShared, owner.c_str()).failed()) return "cannot be opened";
  try {
    // Taken before the header is read: both the choice between the two reasons below and the
    // caller's output need the length.
    os_length = file.length();
    switch (vlr::pagefile::read_file_header(file, header)) {
      case vlr::pagefile::HeaderRead::kValid: return nullptr;
      case vlr::pagefile::HeaderRead::kEmptyFile: return "empty";
      case vlr::pagefile::HeaderRead::kNotDataFile: break;
    }
    // kNoSignature is handed back as the very pointer, not as a copy of its text, because run_info
    // compares addresses to recognize it.
    return os_length < vlr::pagefile::kFileHeaderSize ? "shorter than a header" : vlr::tree::kNoSignature;
  } catch (...) {
    return "cannot be read";
  }
}

}  // namespace

int run_info(const Arguments& arguments) {
  const char* given = arguments.operand(0).c_str();
  const DataName named = data_name(given, NameUse::kFile);
  // Status 2 passes through to the exit status with its own message; another problem with the name
  // counts as a file that is not a data file, with status 1.
  if (named.status == 2) {
    std::fprintf(stderr, "vlr info: %s: %s\n", given, named.problem.c_str());
    return named.status;
  }
  if (!named.problem.empty()) return not_a_data_file(given, named.problem.c_str());
  const char* path = named.file.c_str();
  const bool json = arguments.has("--json");
  vlr::pagefile::FileHeader header;
  std::uint64_t os_length = 0;
  // Declared outside the lambda so that the result of the last attempt is still there once
  // with_owner returns.
  const char* why = nullptr;
  // An enciphered file shows no signature until the password is right.
  std::string owner = with_owner([&](const std::string& password) {
    why = read_header(path, password, header, os_length);
    // A missing signature is the one result that a different password could change. Other failures
    // end the attempts as kDone and are reported from why afterwards.
    return why == vlr::tree::kNoSignature ? OwnerAttempt::kNotADataFile : OwnerAttempt::kDone;
  });
  // Comes before the first return that follows the attempts, so failure and success both pass
  // through it.
  forget_owner(owner);
  if (why != nullptr) return not_a_data_file(path, why);
  if (json) {
    print_json(path, header, os_length);
  } else {
    print_text(path, header, os_length);
  }
  return 0;
}

const Command info_command = {
    .name = "info",
    .operands = "FILE",
    .summary = "the header and regions of a data file",
    .options = {{.name = "--json", .help = "one JSON object"}},
    .run = run_info,
};

}  // namespace vlrtool
