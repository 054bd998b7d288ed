#include "platform/share_mode.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/errors.h"
#include "platform/ofd_lock.h"

namespace platform {

namespace {

// One region of lock offsets per fact an open can announce. A readable
// description announces by a shared lock on the region's first byte; a
// write-only one, which may not take shared locks, by an exclusive lock on
// some other byte of the region. Either way the region then shows a lock to
// anyone probing all of it, and announcements never conflict with each
// other.
enum Fact { kHasRead, kHasWrite, kDeniesRead, kDeniesWrite, kDeniesDelete,
            kFactCount };
constexpr std::uint64_t kRegionSize = 4096;
constexpr int kAnnounceTries = 64;
// Two opens racing may each see the other's announcement and both back off;
// they try again after a short random pause.
constexpr int kRaceTries = 50;
constexpr long kMaxPauseNanoseconds = 1000000;

std::uint64_t region(Fact fact) {
  return kShareModeLockStart + static_cast<std::uint64_t>(fact) * kRegionSize;
}

// Seeded again in a forked child, so that racing processes do not pause
// in step with each other.
unsigned random_below(unsigned limit) {
  thread_local std::minstd_rand generator;
  thread_local pid_t seeded_for = 0;
  if (seeded_for != ::getpid()) {
    seeded_for = ::getpid();
    generator.seed(std::random_device{}());
  }
  return static_cast<unsigned>(generator() % limit);
}

bool announce(const OpenFile& file, Fact fact) {
  if (file.fd_readable) {
    return ofd_lock(file.fd, LockKind::kShared, region(fact), 1) == 0;
  }
  for (int i = 0; i < kAnnounceTries; ++i) {
    std::uint64_t byte = 1 + random_below(kRegionSize - 1);
    if (ofd_lock(file.fd, LockKind::kExclusive, region(fact) + byte, 1) == 0) {
      return true;
    }
  }
  return false;
}

void withdraw_all(const OpenFile& file) {
  ofd_unlock(file.fd, region(kHasRead), kFactCount * kRegionSize);
}

bool others_have(int fd, Fact fact) {
  return ofd_locked_by_other(fd, region(fact), kRegionSize);
}

struct Facts {
  bool present[kFactCount] = {};
};

Facts announced_by(DWORD access, DWORD share) {
  Facts facts;
  facts.present[kHasRead] = (access & GENERIC_READ) != 0;
  facts.present[kHasWrite] = (access & GENERIC_WRITE) != 0;
  facts.present[kDeniesRead] = (share & FILE_SHARE_READ) == 0;
  facts.present[kDeniesWrite] = (share & FILE_SHARE_WRITE) == 0;
  facts.present[kDeniesDelete] = (share & FILE_SHARE_DELETE) == 0;
  return facts;
}

// The facts of other opens that an open with this access and share mode
// cannot live with.
Facts incompatible_with(DWORD access, DWORD share) {
  Facts facts;
  facts.present[kDeniesRead] = (access & GENERIC_READ) != 0;
  facts.present[kDeniesWrite] = (access & GENERIC_WRITE) != 0;
  facts.present[kHasRead] = (share & FILE_SHARE_READ) == 0;
  facts.present[kHasWrite] = (share & FILE_SHARE_WRITE) == 0;
  return facts;
}

bool any_present(int fd, const Facts& facts) {
  for (int fact = 0; fact < kFactCount; ++fact) {
    if (facts.present[fact] && others_have(fd, static_cast<Fact>(fact))) {
      return true;
    }
  }
  return false;
}

void pause_briefly() {
  struct timespec pause {};
  pause.tv_nsec = 1000 + random_below(kMaxPauseNanoseconds);
  ::nanosleep(&pause, nullptr);
}

}  // namespace

// Announce first, then look: of two opens racing, at least the later one to
// announce sees the other, so two incompatible opens never both succeed.
DWORD register_share_mode(const OpenFile& file, DWORD access, DWORD share) {
  // An open that neither reads nor writes takes no part in sharing, as on
  // Windows: it is neither checked nor does it deny anything.
  if (!(access & (GENERIC_READ | GENERIC_WRITE))) return ERROR_SUCCESS;
  Facts mine = announced_by(access, share);
  Facts theirs = incompatible_with(access, share);
  for (int attempt = 0; attempt < kRaceTries; ++attempt) {
    bool announced = true;
    for (int fact = 0; fact < kFactCount && announced; ++fact) {
      if (mine.present[fact]) announced = announce(file, static_cast<Fact>(fact));
    }
    if (!announced) {
      withdraw_all(file);
      return ERROR_SHARING_VIOLATION;
    }
    if (!any_present(file.fd, theirs)) return ERROR_SUCCESS;
    withdraw_all(file);
    if (any_present(file.fd, theirs)) return ERROR_SHARING_VIOLATION;
    pause_briefly();
  }
  return ERROR_SHARING_VIOLATION;
}

bool deletion_denied(int fd) { return others_have(fd, kDeniesDelete); }

bool writing_denied(int fd) { return others_have(fd, kDeniesWrite); }

}  // namespace platform
