/*
 * Gives each driver test a freshly started library and a clean host state, and undoes both
 * afterwards. The helpers read the host's recorded service calls, by name or in full, and declare
 * a small file to run operations on.
 */
#include "entry/entry_testing.h"

#include <cstdlib>

#include "entry/driver.h"
#include "host/alloc.h"
#include "host/errorstate.h"
#include "host/strings.h"

namespace vlr::entry::testing {

void DriverTest::SetUp() {
  // No profile of the user's reaches the tests: tracing stays off unless a
  // test writes a profile of its own.
  ::setenv("VLR_PROFILE", "/dev/null", 1);
  // Starting comes before the clearing, and recording is switched on last, so a test sees only the
  // calls it causes itself.
  vlr_library_start();
  host::clear_string_stack();
  Hst$clearerror();
  host::clear_service_calls();
  host::record_service_calls(true);
}

void DriverTest::TearDown() {
  // Recording stops before the library ends, which keeps the end routines' service calls out of
  // the record.
  host::record_service_calls(false);
  host::clear_service_calls();
  host::fail_allocation(0);
  vlr_library_end();
}

std::vector<std::string> DriverTest::services() {
  std::vector<std::string> names;
  for (const host::ServiceCall& call : host::service_calls()) names.push_back(call.service);
  return names;
}

// Returns copies in the order they were recorded, so they outlast a later clear.
std::vector<host::ServiceCall> DriverTest::calls_of(const std::string& service) {
  std::vector<host::ServiceCall> found;
  for (const host::ServiceCall& call : host::service_calls()) {
    if (call.service == service) found.push_back(call);
  }
  return found;
}

program::FileDeclaration small_declaration(const std::string& name) {
  program::FileDeclaration declaration(name);
  declaration.field({.label = "ID", .type = host::type::kLong, .element_size = 4});
  declaration.field({.label = "NAME", .type = host::type::kString, .element_size = 20});
  declaration.field({.label = "AMOUNT", .type = host::type::kDouble, .element_size = 8});
  // The component number counts fields from 1, so 1 is ID.
  declaration.key({.name = "BY_ID", .components = {program::ascending(1)}});
  return declaration;
}

}  // namespace vlr::entry::testing
