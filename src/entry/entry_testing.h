// Test support: a fixture with the library started and the host's service
// calls recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry/dispatch.h"
#include "host/bracket.h"
#include "program/declare.h"

namespace vlr::entry::testing {

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The names of the service calls recorded since the last clear.
  std::vector<std::string> services();
  std::vector<host::ServiceCall> calls_of(const std::string& service);
};

// A small file: a long, a 20-byte string and a double, one key on the long.
program::FileDeclaration small_declaration(const std::string& name = "small.vlr");

}  // namespace vlr::entry::testing
