// Files switched to a remote service: the registry and the switching, what
// a switched file's operations do, and a file served by the host's process
// service from a driver of its own.
#include "entry/remotefiles.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "entry/driver.h"
#include "entry/records_testing.h"
#include "host/alloc.h"
#include "host/strings.h"
#include "host/thread.h"
#include "program/processservice.h"
#include "tables/opentable.h"

using host::Op;

namespace vlr::entry {
namespace {

using program::DeclaredFile;
using program::FileDeclaration;
using testing::kById;
using testing::kByName;
using testing::kShared;

const std::string kServiceProperty = std::to_string(kRemoteServiceProperty);

// One forwarded call as the service saw it.
struct Forwarded {
  int operation;
  std::vector<std::intptr_t> arguments;
  std::vector<std::string> texts;  // taken from the string stack (71), or given by address
};

// A service that answers every call with `error`, puts `answer` where a text
// answer goes and `state_word` where 71's word goes, and keeps what it saw.
class Recorder final : public host::RemoteService {
 public:
  class File final : public host::RemoteFile {
   public:
    explicit File(Recorder& owner) : owner_(owner) {}
    int call(std::int32_t operation, const std::intptr_t* arguments, int count) override {
      Forwarded seen{operation, std::vector<std::intptr_t>(arguments, arguments + count), {}};
      const auto op = static_cast<Op>(operation);
      if (op == Op::kSetProperty) {
        for (int i = 0; i < 2; ++i) {
          HostText text = Hst$PopTemp();
          seen.texts.emplace_back(text.address == nullptr ? "" : text.address, static_cast<std::size_t>(text.length));
          Hst$freestr(text.address);
        }
        *reinterpret_cast<std::uint32_t*>(arguments[2]) = owner_.state_word;
      } else if (op == Op::kSend || op == Op::kFileProperty) {
        seen.texts.emplace_back(reinterpret_cast<const char*>(arguments[0]));
      } else if (op == Op::kResetFileToPosition || op == Op::kResetKeyToPosition) {
        seen.texts.emplace_back(reinterpret_cast<const char*>(arguments[1]), static_cast<std::size_t>(arguments[2]));
      }
      const int answer_at = op == Op::kPosition || op == Op::kPositionInKey ? 1
                            : op == Op::kSend || op == Op::kFileProperty    ? 2
                                                                            : -1;
      if (answer_at >= 0) {
        *reinterpret_cast<char**>(arguments[answer_at]) =
            _drv_MakeCSTRING(owner_.answer.data(), static_cast<std::int32_t>(owner_.answer.size()));
        *reinterpret_cast<std::int32_t*>(arguments[answer_at + 1]) = static_cast<std::int32_t>(owner_.answer.size());
      }
      std::lock_guard<std::mutex> lock(owner_.mutex);
      owner_.calls.push_back(std::move(seen));
      return owner_.error;
    }

   private:
    Recorder& owner_;
  };

  explicit Recorder(std::string name = "MIRROR") : RemoteService(std::move(name)) { host::register_remote_service(this); }

  bool serves(std::string_view driver_name) const override { return driver_name == "VELLANOR"; }
  host::RemoteFile* find_file(HostFCB* file, std::int32_t thread) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (!serving) return nullptr;
    auto& slot = files[{file, thread}];
    if (!slot) slot = std::make_unique<File>(*this);
    return slot.get();
  }
  void destroy_file(HostFCB* file, std::int32_t thread) override {
    std::lock_guard<std::mutex> lock(mutex);
    destroyed.push_back(thread);
    files.erase({file, thread});
  }

  std::mutex mutex;  // threads may switch files at once
  bool serving = true;
  int error = 0;
  std::string answer = "answer";
  std::uint32_t state_word = 0;
  std::vector<Forwarded> calls;
  std::vector<std::int32_t> destroyed;
  std::map<std::pair<HostFCB*, std::int32_t>, std::unique_ptr<File>> files;
};

class Remote : public testing::DriverTest {
 protected:
  void TearDown() override {
    VLR_DrvReg.remote_in_use = 0;
    DriverTest::TearDown();
  }
  static program::Result switch_to(DeclaredFile& f, const std::string& service) {
    return f.run(Op::kSetProperty, {service, kServiceProperty}, {0});
  }
  static bool switched(DeclaredFile& f) { return (f.fcb()->run_time_bits & kRunTimeRemote) != 0; }

  program::DeclaredFile file_{testing::small_declaration()};
};

TEST_F(Remote, WithoutRemoteSupportNothingIsSwitched) {
  EXPECT_EQ(switch_to(file_, "MIRROR").error, 80);
  EXPECT_EQ(remote_registry_size(), 0u);
  EXPECT_FALSE(switched(file_));
  EXPECT_EQ(+VLR_DrvReg.remote_in_use, 0);
  EXPECT_EQ(+file_.table()->remote_driver, nullptr);
}

TEST_F(Remote, AFailedSwitchLeavesNoEntry) {
  Recorder recorder;
  EXPECT_EQ(switch_to(file_, "ELSEWHERE").error, 95);
  recorder.serving = false;
  EXPECT_EQ(switch_to(file_, "MIRROR").error, 96);
  EXPECT_EQ(remote_registry_size(), 0u);
  EXPECT_FALSE(switched(file_));
  EXPECT_EQ(+VLR_DrvReg.remote_in_use, 0);
}

TEST_F(Remote, SwitchingOnTwiceIs96AndChangesNothing) {
  Recorder recorder;
  ASSERT_EQ(switch_to(file_, "MIRROR").error, 0);
  EXPECT_TRUE(switched(file_));
  EXPECT_EQ(+VLR_DrvReg.remote_in_use, 1);
  EXPECT_EQ(switch_to(file_, "OTHER").error, 96);
  EXPECT_EQ(remote_registry_size(), 1u);
  EXPECT_EQ(file_.run(Op::kFileProperty, {kServiceProperty}, {0}).text, "MIRROR");
  ASSERT_EQ(switch_to(file_, "").error, 0);
  EXPECT_FALSE(switched(file_));
  EXPECT_EQ(remote_registry_size(), 0u);
  EXPECT_EQ(recorder.destroyed, std::vector<std::int32_t>{0});
  EXPECT_EQ(+VLR_DrvReg.remote_in_use, 0);
  EXPECT_EQ(file_.run(Op::kFileProperty, {kServiceProperty}, {0}).text, "");
  EXPECT_EQ(switch_to(file_, "").error, 0);  // switching off an unswitched file does nothing
}

struct Route {
  Op op;
  int error;                               // with the service answering 0
  std::vector<std::intptr_t> arguments;    // forwarded with these; empty and forwarded=false: not forwarded
  bool forwarded;
};

// What each kind of operation does on a switched file, the service answering
// every forwarded call with no error. Key operations run on key 0, BY_ID.
TEST_F(Remote, EachOperationIsForwardedRefusedOrRunHere) {
  Recorder recorder;
  ASSERT_EQ(switch_to(file_, "MIRROR").error, 0);
  // The host refuses record operations on a file that is not open, so the
  // forwarded open comes first.
  const std::vector<Route> routes = {
      {Op::kOpen, 0, {kShared}, true},    {Op::kNext, 0, {}, true},         {Op::kPrevious, 0, {}, true},
      {Op::kSetFile, 0, {}, true},        {Op::kSetKey, 0, {1}, true},      {Op::kSetKeyAtValue, 0, {1}, true},
      {Op::kClose, 0, {}, true},          {Op::kOpenAlternate, 0, {kShared}, true},
      {Op::kAdd, 80, {}, false},          {Op::kCopy, 80, {}, false},       {Op::kDelete, 80, {}, false},
      {Op::kHold, 80, {}, false},         {Op::kFlush, 80, {}, false},      {Op::kPut, 80, {}, false},
      {Op::kRecords, 80, {}, false},      {Op::kRelease, 80, {}, false},    {Op::kRemove, 80, {}, false},
      {Op::kNoOp, 80, {}, false},         {Op::kCreate, 54, {}, false},     {Op::kHoldFor, 37, {}, false},
      {Op::kRecordNumber, 37, {}, false}, {Op::kGetByNumber, 37, {}, false}, {Op::kCurrentKeyNumber, 0, {}, false},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(host::operation_name(route.op));
    recorder.calls.clear();
    const bool on_key = host::shape(route.op).key;
    program::Result result = on_key ? file_.run_on_key(route.op, kById, {}, {kShared}) : file_.run(route.op, {}, {kShared});
    EXPECT_EQ(result.error, route.error);
    ASSERT_EQ(recorder.calls.size(), route.forwarded ? 1u : 0u);
    if (route.forwarded) {
      EXPECT_EQ(recorder.calls[0].operation, host::code(route.op));
      EXPECT_EQ(recorder.calls[0].arguments, route.arguments);
    }
  }
  // The orders a forwarded call sets are kept here too; the hold refused
  // still sets its time.
  EXPECT_EQ(+file_.table()->current_key, +file_.key(kById)->drv_kcb);
  EXPECT_EQ(+file_.table()->hold_time, -1);
  EXPECT_EQ(+file_.table()->access_code, kShared);
}

TEST_F(Remote, TextsGoToTheServiceAndAnswersComeBack) {
  Recorder recorder;
  ASSERT_EQ(switch_to(file_, "MIRROR").error, 0);
  ASSERT_EQ(file_.run(Op::kOpen, {}, {kShared}).error, 0);
  recorder.answer = std::string("\0\0\0\x05", 4);
  program::Result position = file_.run(Op::kPosition);
  EXPECT_EQ(position.text, recorder.answer);
  ASSERT_EQ(recorder.calls.back().arguments.size(), 3u);
  EXPECT_EQ(recorder.calls.back().arguments[0], 0);

  recorder.answer = "pos";
  EXPECT_EQ(file_.run_on_key(Op::kPositionInKey, kById).text, "pos");
  EXPECT_EQ(recorder.calls.back().arguments[0], 1);

  file_.run(Op::kResetFileToPosition, {"P1"});
  const Forwarded& reset = recorder.calls.back();
  ASSERT_EQ(reset.arguments.size(), 3u);
  EXPECT_EQ(reset.arguments[0], 0);
  EXPECT_EQ(reset.texts, std::vector<std::string>{"P1"});
  EXPECT_EQ(+file_.table()->current_key, nullptr);

  recorder.answer = "driver string";
  EXPECT_EQ(file_.run(Op::kSend, {"FULLBUILD"}).text, "driver string");
  EXPECT_EQ(recorder.calls.back().texts, std::vector<std::string>{"FULLBUILD"});
  recorder.calls.clear();
  EXPECT_NE(file_.run(Op::kSend, {"REGISTER"}).value, 0);  // answered here
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(Remote, PropertiesOfASwitchedFile) {
  Recorder recorder;
  ASSERT_EQ(switch_to(file_, "MIRROR").error, 0);
  recorder.state_word = 0x8001;
  EXPECT_EQ(file_.run(Op::kSetProperty, {"value", "29446"}, {7}).error, 0);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].texts, (std::vector<std::string>{"29446", "value"}));
  EXPECT_EQ(recorder.calls[0].arguments[0], 29446);
  EXPECT_EQ(recorder.calls[0].arguments[1], 7);
  EXPECT_EQ(+file_.table()->state_word, 0x8001u);

  recorder.calls.clear();
  recorder.answer = "theirs";
  EXPECT_EQ(file_.run(Op::kFileProperty, {"31000"}, {2}).text, "theirs");
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].texts, std::vector<std::string>{"31000"});
  EXPECT_EQ(recorder.calls[0].arguments[1], 2);
  recorder.calls.clear();
  file_.run(Op::kFileProperty, {"29455"}, {0});  // the number of keys: the driver's own
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(Remote, DetachEndsTheRemoteFile) {
  Recorder recorder;
  ASSERT_EQ(switch_to(file_, "MIRROR").error, 0);
  EXPECT_EQ(file_.run(Op::kDetach, {}, {9}).error, 0);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].arguments, std::vector<std::intptr_t>{9});
  EXPECT_EQ(file_.table(), nullptr);
  EXPECT_FALSE(switched(file_));
  EXPECT_EQ(remote_registry_size(), 0u);
  EXPECT_EQ(recorder.destroyed, std::vector<std::int32_t>{0});
  EXPECT_EQ(+VLR_DrvReg.remote_in_use, 0);  // no file is switched any more
}

// The flag says whether any file of the process is switched: switching one
// of two off leaves it set, and it goes with the last, switched off or
// detached.
TEST_F(Remote, TheInUseFlagIsSetExactlyWhileAFileIsSwitched) {
  Recorder recorder;
  DeclaredFile a(testing::small_declaration("a.vlr"));
  DeclaredFile b(testing::small_declaration("b.vlr"));
  ASSERT_EQ(switch_to(a, "MIRROR").error, 0);
  ASSERT_EQ(switch_to(b, "MIRROR").error, 0);
  EXPECT_EQ(+VLR_DrvReg.remote_in_use, 1);
  ASSERT_EQ(switch_to(a, "").error, 0);
  EXPECT_EQ(+VLR_DrvReg.remote_in_use, 1);  // b is still switched
  ASSERT_EQ(b.run(Op::kDetach, {}, {0}).error, 0);
  EXPECT_EQ(+VLR_DrvReg.remote_in_use, 0);
  ASSERT_EQ(switch_to(a, "MIRROR").error, 0);
  EXPECT_EQ(switch_to(a, "OTHER").error, 96);  // refused: counts nothing
  ASSERT_EQ(a.run(Op::kDetach, {}, {0}).error, 0);
  EXPECT_EQ(+VLR_DrvReg.remote_in_use, 0);
}

// A service that went away leaves the file's calls with 95, but the file can
// still be detached and switched back, and nothing stays behind.
TEST_F(Remote, AFileOutlivesItsService) {
  const std::int64_t baseline = host::live_blocks();
  {
    DeclaredFile a(testing::small_declaration("a.vlr"));
    DeclaredFile b(testing::small_declaration("b.vlr"));
    Recorder other("OTHER");
    {
      Recorder recorder;
      ASSERT_EQ(switch_to(a, "MIRROR").error, 0);
      ASSERT_EQ(switch_to(b, "MIRROR").error, 0);
    }
    EXPECT_EQ(a.run(Op::kNext).error, 95);
    EXPECT_EQ(switch_to(a, "").error, 0);
    EXPECT_FALSE(switched(a));
    EXPECT_EQ(b.run(Op::kDetach, {}, {0}).error, 0);
    EXPECT_FALSE(switched(b));
    EXPECT_EQ(remote_registry_size(), 0u);
  }
  EXPECT_EQ(host::live_blocks(), baseline);
}

// A file with one instance per thread is switched for one thread only; a
// file with one instance for all is served whichever thread uses it.
TEST_F(Remote, PerThreadFilesAreSwitchedPerThread) {
  Recorder recorder;
  FileDeclaration per_thread = testing::small_declaration("threads.vlr");
  per_thread.option_bits(kOptionThreadInstance);
  DeclaredFile threaded(per_thread);
  ASSERT_EQ(switch_to(threaded, "MIRROR").error, 0);
  ASSERT_EQ(switch_to(file_, "MIRROR").error, 0);
  ASSERT_EQ(remote_registry_size(), 2u);
  ASSERT_EQ(recorder.files.count({threaded.fcb(), Hst$THREAD()}), 1u);
  int threaded_there = -1, shared_there = -1;
  std::thread other([&] {
    threaded_there = threaded.run(Op::kOpen, {}, {kShared}).error;
    shared_there = file_.run(Op::kOpen, {}, {kShared}).error;
  });
  other.join();
  EXPECT_EQ(threaded_there, 96);  // no entry for that thread's instance
  EXPECT_EQ(shared_there, 0);
  EXPECT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(remote_registry_size(), 2u);
  EXPECT_EQ(threaded.run(Op::kOpen, {}, {kShared}).error, 0);
  threaded.run(Op::kDetach, {}, {0});
  file_.run(Op::kDetach, {}, {0});
  EXPECT_EQ(remote_registry_size(), 0u);
}

// Threads switching their own files on and off at once share the registry.
TEST_F(Remote, ThreadsSwitchAtOnce) {
  Recorder recorder;
  constexpr int kThreads = 4, kRounds = 200;
  std::vector<std::unique_ptr<DeclaredFile>> files;
  for (int t = 0; t < kThreads; ++t) {
    std::string name = "t";
    name += std::to_string(t);
    name += ".vlr";
    files.push_back(std::make_unique<DeclaredFile>(testing::small_declaration(name)));
    files.back()->run(Op::kNoOp);
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      DeclaredFile& f = *files[static_cast<std::size_t>(t)];
      for (int round = 0; round < kRounds; ++round) {
        if (switch_to(f, "MIRROR").error != 0 || !switched(f)) ++failures;
        if (switch_to(f, "").error != 0 || switched(f)) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(remote_registry_size(), 0u);
  EXPECT_EQ(recorder.destroyed.size(), static_cast<std::size_t>(kThreads * kRounds));
}

// Files served by the host's process service: a driver of its own in a
// process of its own.
class Served : public testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    five().reset();  // the data file exists, and nothing is open when the service starts
    service_ = program::ProcessService::start("SERVER");
    ASSERT_NE(service_, nullptr);
  }
  void TearDown() override {
    service_.reset();
    VLR_DrvReg.remote_in_use = 0;
    RecordsTest::TearDown();
  }
  static int switch_to(DeclaredFile& f, const std::string& service) {
    return f.run(Op::kSetProperty, {service, kServiceProperty}, {0}).error;
  }

  std::unique_ptr<program::ProcessService> service_;
};

// In name order: alice (10), alice (20), bob (50), carol (30), dave (40).
TEST_F(Served, TheServiceReadsASwitchedFile) {
  DeclaredFile f(people());
  ASSERT_EQ(switch_to(f, "SERVER"), 0);
  ASSERT_EQ(f.run(Op::kOpen, {}, {kShared}).error, 0);
  EXPECT_EQ(service_->served_files(), 1u);
  EXPECT_EQ(tables::Table::of(f.table()), nullptr);  // open over there, not here
  f.run_on_key(Op::kSetKey, kByName);
  EXPECT_EQ(walk(f, Op::kNext), (std::vector<std::int32_t>{10, 20, 50, 30, 40}));
  program::Result bob = f.run_on_key(Op::kPositionInKey, kByName);
  ASSERT_EQ(bob.error, 0);
  EXPECT_EQ(bob.text->size(), 24u);
  fill(f, 60, "zed");
  EXPECT_EQ(f.run(Op::kAdd).error, 80);
  f.run_on_key(Op::kSetKey, kById);
  ASSERT_EQ(f.run(Op::kPrevious).error, 0);
  EXPECT_EQ(name(f), "bob");

  // While a file is served remotely, files that are not cannot be opened.
  DeclaredFile local(people());
  EXPECT_EQ(local.run(Op::kOpen, {}, {kShared}).error, 90);
  EXPECT_EQ(f.run(Op::kClose).error, 0);
  EXPECT_EQ(f.run(Op::kDetach, {}, {0}).error, 0);
  EXPECT_EQ(service_->served_files(), 0u);
  // Detached, the file is switched no more, and local files open again.
  EXPECT_EQ(local.run(Op::kOpen, {}, {kShared}).error, 0);
}

// A file with one instance for every thread is one remote file whichever
// thread uses it; one with an instance per thread is switched for the thread
// that switched it.
TEST_F(Served, PerThreadInstances) {
  DeclaredFile shared(people());
  FileDeclaration per_thread = people();
  per_thread.option_bits(kOptionCreate | kOptionThreadInstance);
  DeclaredFile threaded(per_thread);
  ASSERT_EQ(switch_to(shared, "SERVER"), 0);
  ASSERT_EQ(switch_to(threaded, "SERVER"), 0);
  ASSERT_EQ(shared.run(Op::kOpen, {}, {kShared}).error, 0);
  ASSERT_EQ(threaded.run(Op::kOpen, {}, {kShared}).error, 0);
  shared.run_on_key(Op::kSetKey, kById);
  ASSERT_EQ(shared.run(Op::kNext).error, 0);
  int there = -1, threaded_there = -1;
  std::thread other([&] {
    there = shared.run(Op::kNext).error;
    threaded_there = threaded.run(Op::kNext).error;
  });
  other.join();
  EXPECT_EQ(there, 0);
  EXPECT_EQ(id(shared), 20);  // read on from where the first thread was
  EXPECT_EQ(threaded_there, 96);
  EXPECT_EQ(service_->served_files(), 2u);
  EXPECT_EQ(threaded.run(Op::kNext).error, 0);
  EXPECT_EQ(threaded.run(Op::kDetach, {}, {0}).error, 0);
  EXPECT_EQ(shared.run(Op::kDetach, {}, {0}).error, 0);
  EXPECT_EQ(service_->served_files(), 0u);
}

// A serving process that ended answers nothing more; the file still comes back.
TEST_F(Served, AServiceThatStopped) {
  DeclaredFile f(people());
  ASSERT_EQ(switch_to(f, "SERVER"), 0);
  ASSERT_EQ(f.run(Op::kOpen, {}, {kShared}).error, 0);
  service_->stop();
  EXPECT_EQ(f.run(Op::kNext).error, 96);
  DeclaredFile g(people());
  EXPECT_EQ(switch_to(g, "SERVER"), 96);
  EXPECT_EQ(switch_to(f, ""), 0);
  EXPECT_EQ(remote_registry_size(), 0u);
}

}  // namespace
}  // namespace vlr::entry
