// vlr records FILE [--from HEX] [--limit N] [--json]: the stored records of
// a data file in key order, one line each: key length, total length, the
// key in hex and the data in hex ("-" for none), or with --json one array
// of objects. The zero-length minimum record is not shown. --from starts at
// the first key not below HEX; --limit stops after N records. Like vlr
// check it only reads.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands.h"
#include "dataname.h"
#include "ownerpassword.h"
#include "pagefile/corruption.h"
#include "tree/filecheck.h"
#include "tree/ownedrecord.h"

namespace vlrtool {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A key-only record of the bytes HEX spells; nullptr when it spells none.
vlr::pagefile::StoredRecord* key_from_hex(const char* hex) {
  const std::size_t length = std::strlen(hex);
  if (length % 2 != 0 || length / 2 > vlr::pagefile::kMaxRecordLength) return nullptr;
  vlr::pagefile::StoredRecord* key = vlr::pagefile::new_record(static_cast<std::uint32_t>(length / 2), 0);
  for (std::size_t i = 0; i < length; i += 2) {
    const int high = hex_digit(hex[i]);
    const int low = hex_digit(hex[i + 1]);
    if (high < 0 || low < 0) {
      vlr::pagefile::free_record(key);
      return nullptr;
    }
    key->bytes()[i / 2] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return key;
}

bool parse_count(const char* text, unsigned long long& count) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  count = std::strtoull(text, &end, 10);
  return errno == 0 && *end == '\0';
}

// The bytes in hex; `none` for no bytes.
void append_hex(std::string& line, const std::uint8_t* bytes, std::size_t length, const char* none) {
  static const char kDigits[] = "0123456789abcdef";
  if (length == 0) line += none;
  for (std::size_t i = 0; i < length; ++i) {
    line += kDigits[bytes[i] >> 4];
    line += kDigits[bytes[i] & 15];
  }
}

}  // namespace

int run_records(const Arguments& arguments) {
  const char* path = arguments.operand(0).c_str();
  vlr::tree::OwnedRecord from;
  unsigned long long limit = ~0ull;
  const bool json = arguments.has("--json");
  if (const char* hex = arguments.value("--from")) {
    from.reset(key_from_hex(hex));
    if (!from) return bad_usage(records_command, std::string("--from ") + hex + ": not a key in hex");
  }
  if (const char* count = arguments.value("--limit"); count != nullptr && !parse_count(count, limit)) {
    return bad_usage(records_command, std::string("--limit ") + count + ": not a count");
  }
  const DataName named = data_name(path, NameUse::kFile);
  if (!named.problem.empty()) {
    std::fprintf(stderr, "vlr records: %s: %s\n", path, named.problem.c_str());
    return named.status;
  }
  path = named.file.c_str();
  static vlr::pagefile::UnwindingReporter unwinding;  // corruption met below unwinds to the reader
  vlr::pagefile::install_corruption_reporter(&unwinding);
  unsigned long long shown = 0;
  std::string line;
  auto show = [&](const vlr::pagefile::StoredRecord& record) {
    if (shown >= limit) return false;
    line.clear();
    if (json) {
      line += shown == 0 ? "[\n  {\"key_length\": " : ",\n  {\"key_length\": ";
      line += std::to_string(record.key_length) + ", \"total_length\": " + std::to_string(record.total_length);
      line += ", \"key\": \"";
      append_hex(line, record.bytes(), record.key_length, "");
      line += "\", \"data\": \"";
      append_hex(line, record.data(), record.data_length(), "");
      line += "\"}";
    } else {
      line += std::to_string(record.key_length) + " " + std::to_string(record.total_length) + " ";
      append_hex(line, record.bytes(), record.key_length, "-");
      line += ' ';
      append_hex(line, record.data(), record.data_length(), "-");
      line += '\n';
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    return ++shown < limit;
  };
  vlr::tree::RecordWalk walk;
  // An enciphered file reads as no data file until the password is right.
  std::string owner = with_owner([&](const std::string& password) {
    walk = vlr::tree::read_data_file_records(path, from.get(), show, password.c_str());
    return shown == 0 && walk.not_a_data_file == vlr::tree::kNoSignature ? OwnerAttempt::kNotADataFile : OwnerAttempt::kDone;
  });
  forget_owner(owner);
  if (json && walk.not_a_data_file.empty()) std::fputs(shown == 0 ? "[]\n" : "\n]\n", stdout);
  if (!walk.not_a_data_file.empty()) {
    std::fprintf(stderr, "vlr records: %s: not a data file (%s)\n", path,
                 walk.not_a_data_file.c_str());
    return 1;
  }
  if (!walk.error.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "vlr records: %s: %s\n", path, walk.error.c_str());
    return 1;
  }
  return 0;
}


const Command records_command = {
    .name = "records",
    .operands = "FILE",
    .summary = "the stored records in key order",
    .options = {{.name = "--from", .value = "HEX", .help = "from the first key not below HEX"},
                {.name = "--limit", .value = "N", .help = "at most N records"},
                {.name = "--json", .help = "one JSON array"}},
    .run = run_records,
};

}  // namespace vlrtool
