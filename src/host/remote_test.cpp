/*
 * Checks that the hooks follow the registrations, that a lookup matches both names, and that
 * thread numbers differ. The hooks are process-wide, so the first test needs a start with no
 * service registered.
 */
#include "host/remote.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "host/strings.h"
#include "host/thread.h"

namespace {

// A service with just a name and a driver name; it has no files, since these tests only look
// services up.
class Named final : public host::RemoteService {
 public:
  Named(std::string name, std::string driver) : RemoteService(std::move(name)), driver_(std::move(driver)) {}
  bool serves(std::string_view driver_name) const override { return driver_name == driver_; }
  host::RemoteFile* find_file(HostFCB*, std::int32_t) override { return nullptr; }
  void destroy_file(HostFCB*, std::int32_t) override {}

 private:
  std::string driver_;
};

host::RemoteService* find(const char* driver, const char* service) {
  Hst$PushCString(driver);
  Hst$PushCString(service);
  return _FindRemoteDriver();
}

TEST(RemoteHooksTest, OfferedWhileAServiceIsRegistered) {
  EXPECT_EQ(_FindRemoteDriver, nullptr);
  Named mirror("MIRROR", "VELLANOR");
  Named other("OTHER", "ELSEWHERE");
  host::register_remote_service(&mirror);
  host::register_remote_service(&other);
  ASSERT_NE(_FindRemoteDriver, nullptr);
  EXPECT_NE(_FindRemoteFile, nullptr);
  EXPECT_NE(_DestroyRemoteFile, nullptr);
  EXPECT_NE(_CallRemoteFile, nullptr);
  EXPECT_EQ(find("VELLANOR", "MIRROR"), &mirror);
  EXPECT_EQ(find("VELLANOR", "OTHER"), nullptr);  // a service of another driver
  // Names are compared exactly, case included.
  EXPECT_EQ(find("VELLANOR", "mirror"), nullptr);
  EXPECT_EQ(host::string_stack_depth(), 0u);     // both names are taken
  host::unregister_remote_service(&mirror);
  // The other service still keeps the hook set, so the lookup can run and answers nullptr.
  EXPECT_EQ(find("VELLANOR", "MIRROR"), nullptr);
  host::unregister_remote_service(&other);
  EXPECT_EQ(_FindRemoteDriver, nullptr);
  EXPECT_EQ(_CallRemoteFile, nullptr);
}

TEST(RemoteHooksTest, AServiceThatGoesUnregistersItself) {
  {
    Named mirror("MIRROR", "VELLANOR");
    host::register_remote_service(&mirror);
    ASSERT_NE(_FindRemoteDriver, nullptr);
  }
  EXPECT_EQ(_FindRemoteDriver, nullptr);
}

TEST(ThreadNumberTest, EachThreadHasItsOwn) {
  const std::int32_t mine = Hst$THREAD();
  EXPECT_EQ(Hst$THREAD(), mine);
  std::set<std::int32_t> others;
  std::thread a([&] { others.insert(Hst$THREAD()); });
  // The first thread has ended before the second starts, so two numbers in the set show that an
  // ended thread's number was not given again.
  a.join();
  std::thread b([&] { others.insert(Hst$THREAD()); });
  b.join();
  EXPECT_EQ(others.size(), 2u);
  EXPECT_EQ(others.count(mine), 0u);
  // 0 stands for a file with one instance for every thread, so no thread may have it.
  EXPECT_EQ(others.count(0), 0u);
}

}  // namespace
