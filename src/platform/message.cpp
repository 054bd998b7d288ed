/*
 * Keeps posted messages in one vector guarded by queue_mutex. Posting appends at the back; the
 * take functions remove either everything or just the matching messages under the same lock, so no
 * message is taken twice.
 */
#include "platform/message.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/errors.h"

namespace platform {

namespace {

// A bound on waiting messages, as a Windows queue has one: a queue nobody
// drains must not grow without end.
constexpr std::size_t kQueueLimit = 10000;

std::mutex queue_mutex;
// Callers must hold queue_mutex for as long as they use the reference. The vector is never
// destroyed, so it stays usable while other statics are torn down at exit.
std::vector<PostedMessage>& queue() {
  static auto* messages = new std::vector<PostedMessage>();
  return *messages;
}

}  // namespace

BOOL PostMessageA(HWND window, UINT message, std::uintptr_t wparam,
                  std::intptr_t lparam) {
  std::lock_guard<std::mutex> guard(queue_mutex);
  if (queue().size() >= kQueueLimit) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  queue().push_back({window, message, wparam, lparam});
  return TRUE;
}

std::vector<PostedMessage> take_posted_messages() {
  std::lock_guard<std::mutex> guard(queue_mutex);
  std::vector<PostedMessage> taken;
  taken.swap(queue());
  return taken;
}

std::size_t take_posted_messages(UINT message, std::intptr_t lparam) {
  std::lock_guard<std::mutex> guard(queue_mutex);
  std::vector<PostedMessage>& waiting = queue();
  const auto matches = [&](const PostedMessage& m) { return m.message == message && m.lparam == lparam; };
  const auto kept = std::remove_if(waiting.begin(), waiting.end(), matches);
  // Counted before erase, which invalidates these iterators; remove_if has already moved the kept
  // messages forward in order.
  const auto taken = static_cast<std::size_t>(waiting.end() - kept);
  waiting.erase(kept, waiting.end());
  return taken;
}

std::size_t posted_message_count() {
  std::lock_guard<std::mutex> guard(queue_mutex);
  return queue().size();
}

}  // namespace platform
