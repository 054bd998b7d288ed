// The host's queues: lists of entries a program builds from the text of its
// queue record. A queue is handed to the driver by its address written as
// a number (a driver string does this); the host keeps a registry of its
// live queues, and a number is only ever looked up there, never used as an
// address. A number that names no live queue names nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the driver may see of a queue: the text each new entry is taken from.
struct HostQueue {
  char* record;              // the queue's record text
  std::int32_t record_size;  // its size in bytes, the zero byte included
};

// Adds an entry to the queue: a copy of its record text up to the zero byte.
// Answers 0, or 8 for a queue that is not live.
int Hst$ADDqueue(HostQueue* queue);

namespace host {

// A queue of the program's, registered while it lives.
class Queue {
 public:
  explicit Queue(std::int32_t record_size);
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  HostQueue* block() { return &block_; }
  // The queue's address as a program writes it in a text.
  std::string address_text() const;
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  friend int ::Hst$ADDqueue(HostQueue* queue);

  HostQueue block_;
  std::vector<char> record_;
  std::vector<std::string> entries_;
};

// The live queue whose address is number, or nullptr.
HostQueue* find_queue(std::uintptr_t number);

// Puts text into the queue's record text, cut to fit and zero-terminated.
void set_queue_text(HostQueue& queue, const std::string& text);

}  // namespace host
