// Test support: a fixture with the library started and the host's service
// calls recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "entry/dispatch.h"
#include "host/bracket.h"
#include "host/declare.h"

namespace vlr::testing {

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The names of the service calls recorded since the last clear.
  std::vector<std::string> services();
  std::vector<host::ServiceCall> calls_of(const std::string& service);
};

// A small file: a long, a 20-byte string and a double, one key on the long.
host::FileDeclaration small_declaration(const std::string& name = "small.vlr");

// The declared file opened with access, created first when data_file does
// not exist yet.
std::unique_ptr<host::DeclaredFile> open_declared(const host::FileDeclaration& declaration,
                                                  const std::filesystem::path& data_file,
                                                  std::intptr_t access);

// Puts id (a long at 0) and name (20 characters at 4, padded with spaces)
// into the record buffer.
void fill_id_and_name(host::DeclaredFile& file, std::int32_t id, const std::string& name);

}  // namespace vlr::testing
