#include "host/programhook.h"

#include <gtest/gtest.h>

#include "host/errorstate.h"

namespace {

// A driver that calls back before any program installed the hook fails
// loudly, as a host runtime error, rather than through a null pointer.
TEST(ProgramHookTest, ACallBackWithoutAProgramIsARuntimeError) {
  HostFCB file{};
  HostKCB key{};
  key.file = &file;
  const host::ProgramHook& program = host::program_hook();
  EXPECT_THROW(program.run_statement(host::Op::kNext, &file, {}), host::RuntimeError);
  EXPECT_THROW(program.run_key_statement(host::Op::kSetKey, &key, {}), host::RuntimeError);
  EXPECT_THROW(program.join_logout(&file), host::RuntimeError);
  EXPECT_THROW(program.leave_logout(&file), host::RuntimeError);
  EXPECT_THROW(program.logout_number(&file), host::RuntimeError);
}

}  // namespace
