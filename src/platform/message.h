// The process-wide queue that PostMessageA posts into. There are no windows
// here: the host layer (or a test) drains the queue and acts on what it
// finds, in the order posted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win32.h"

namespace platform {

struct PostedMessage {
  HWND window;
  UINT message;
  std::uintptr_t wparam;
  std::intptr_t lparam;
};

// Takes every message posted so far, oldest first, leaving the queue empty.
std::vector<PostedMessage> take_posted_messages();

// Takes the waiting messages with this message number and lparam, leaving
// the others in their order; answers how many were taken.
std::size_t take_posted_messages(UINT message, std::intptr_t lparam);

// The number of messages waiting, without taking them.
std::size_t posted_message_count();

}  // namespace platform
