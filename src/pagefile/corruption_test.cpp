/*
 * Checks what raise_corruption turns into: a DataCorruption on a thread that has a reporter
 * installed, a host runtime error on one that has not. The scenarios run through in_child and come
 * back as strings, so the reporter, table name and host message set for one never reach the next.
 * Each helper folds the outcomes it looks for, wrong ones included, into that string, and a single
 * comparison then shows what went wrong.
 */
#include "pagefile/corruption.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "host/errorstate.h"
#include "pagefile/process_testing.h"

namespace vlr::pagefile {
namespace {

using testing::in_child;

struct ReportCase {
  const char* label;
  bool armed;
  const char* current;        // the current table name, or nullptr
  const char* host_message;   // the host's message 4101, or nullptr
  std::string expected_text;  // runtime error text, or the file error text
};

// Each case runs in a child: the trap, once armed, stays armed.
std::string report(const ReportCase& c) {
  // Message, table name and trap must all be in place before the raise, because the text is made
  // from them at that moment.
  host::set_message(4101, c.host_message);
  thread_file_error_reporter().set_current_name(c.current);
  if (c.armed) pagefile::install_corruption_reporter(&pagefile::thread_file_error_reporter());
  try {
    raise_corruption(1477);
  } catch (const DataCorruption& corruption) {
    // The right path returns the file message alone; each mismatch returns a text of its own,
    // which names the failed check in the test's output.
    if (!c.armed) return "unwound as DataCorruption with the trap unarmed";
    host::ErrorState state = host::error_state();
    if (corruption.number() != 1477) return "number " + std::to_string(corruption.number());
    if (state.number != 90) return "host error " + std::to_string(state.number);
    // With the trap armed the number travels in the file code, so the armed cases expect texts
    // without " (1477)".
    if (state.file_code != "1477") return "code text " + state.file_code;
    return state.file_message;
  } catch (const host::RuntimeError& error) {
    if (c.armed) return "a runtime error with the trap armed";
    return error.what();
  }
  return "raise_corruption returned";
}

TEST(CorruptionTest, ReportTexts) {
  // Longer than a report keeps: 219 characters survive the cut. Unarmed, the seven characters of "
  // (1477)" follow after it, so the number is not lost to a long message.
  const std::string long_message(300, 'm');
  const ReportCase cases[] = {
      {"unarmed, no table yet", false, nullptr, "Check %s", " (1477)"},
      {"unarmed, host has no text", false, "ORDERS", nullptr, "Possible data corruption in file (1477)"},
      {"unarmed, host text", false, "ORDERS", "Damaged file", "Damaged file (1477)"},
      {"unarmed, long host text", false, "ORDERS", long_message.c_str(),
       std::string(219, 'm') + " (1477)"},
      {"armed, no table yet", true, nullptr, "Damaged file", "Vellanor File Driver Error"},
      {"armed, host has no text", true, "ORDERS", nullptr, "Possible data corruption in file"},
      {"armed, long host text", true, "ORDERS", long_message.c_str(), std::string(219, 'm')},
  };
  for (const ReportCase& c : cases) {
    EXPECT_EQ(in_child([&] { return report(c); }), c.expected_text) << c.label;
  }
}

TEST(CorruptionTest, CurrentNameIsCopied) {
  EXPECT_EQ(in_child([] {
              if (pagefile::thread_file_error_reporter().current_name() != nullptr) return std::string("a name before any was set");
              std::string name = "ORDERS";
              pagefile::thread_file_error_reporter().set_current_name(name.c_str());
              // Had the reporter kept the pointer, the name read back would now be "changed"
              // instead of "ORDERS".
              name = "changed";
              std::string seen = pagefile::thread_file_error_reporter().current_name();
              pagefile::thread_file_error_reporter().set_current_name(nullptr);
              // Clearing with nullptr is tested in the same string: a name that stayed would add "
              // still set".
              return seen + (pagefile::thread_file_error_reporter().current_name() == nullptr ? "" : " still set");
            }),
            "ORDERS");
}

// A reporter installed on one thread leaves every other thread as it was:
// there, corruption is still a host runtime error.
TEST(CorruptionTest, ReportersArePerThread) {
  EXPECT_EQ(in_child([] {
              // Installed by address, so it has to outlive the last raise below.
              UnwindingReporter unwinding;
              install_corruption_reporter(&unwinding);
              std::string elsewhere;
              std::thread other([&] {
                try {
                  raise_corruption(Corruption::kShortRead);
                } catch (const DataCorruption&) {
                  elsewhere = "unwound";
                } catch (const host::RuntimeError& error) {
                  elsewhere = error.what();
                }
              });
              // Joining first makes the other thread's write to `elsewhere` visible here and
              // complete before it is read.
              other.join();
              try {
                raise_corruption(Corruption::kShortRead);
              } catch (const DataCorruption& corruption) {
                return elsewhere + ", here " + std::to_string(corruption.number());
              }
              return elsewhere + ", here no unwinding";
            }),
            " (2172), here 2172");
}

}  // namespace
}  // namespace vlr::pagefile
