/*
 * Makes a uniquely named folder under TMPDIR, or /tmp when that is unset or empty, removes it with
 * its owner, and moves whole files in and out as raw bytes.
 */
#include "pagefile/scratch_testing.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace vlr::testing {

ScratchFolder::ScratchFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vlr-pagefile-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy, and
  // path_ is taken from that copy afterwards.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("no scratch folder");
  path_ = name.data();
}

ScratchFolder::~ScratchFolder() {
  // With an error_code a failed removal is reported there instead of thrown, which would end the
  // program from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_whole_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vlr::testing
