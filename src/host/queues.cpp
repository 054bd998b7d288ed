/*
 * Keeps a process-wide map from the address of each live queue's block to its owner, through which
 * numbers are looked up and entries added. A queue enters the map at the end of its constructor
 * and leaves it in its destructor. The mutex covers the map alone, so a queue must stay alive
 * while a caller uses its pointer.
 */
#include "host/queues.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "host/hosterror.h"

namespace host {
namespace {

class QueueRegistry {
 public:
  void add(Queue* queue) {
    std::lock_guard<std::mutex> guard(mutex_);
    queues_[address_of(queue->block())] = queue;
  }
  void remove(Queue* queue) {
    std::lock_guard<std::mutex> guard(mutex_);
    queues_.erase(address_of(queue->block()));
  }
  Queue* find(std::uintptr_t number) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = queues_.find(number);
    return found == queues_.end() ? nullptr : found->second;
  }

  static std::uintptr_t address_of(const HostQueue* block) { return reinterpret_cast<std::uintptr_t>(block); }

 private:
  std::mutex mutex_;
  std::unordered_map<std::uintptr_t, Queue*> queues_;
};

QueueRegistry& registry() {
  // Allocated once and not deleted, so a queue destroyed during program exit can still unregister.
  static auto* queues = new QueueRegistry();
  return *queues;
}

}  // namespace

// A size of zero or less becomes 1, which leaves room for the zero byte.
Queue::Queue(std::int32_t record_size)
    : record_(static_cast<std::size_t>(record_size > 0 ? record_size : 1), '\0') {
  block_.record = record_.data();
  block_.record_size = static_cast<std::int32_t>(record_.size());
  registry().add(this);
}

Queue::~Queue() { registry().remove(this); }

std::string Queue::address_text() const {
  return std::to_string(QueueRegistry::address_of(&block_));
}

HostQueue* find_queue(std::uintptr_t number) {
  Queue* queue = registry().find(number);
  return queue == nullptr ? nullptr : queue->block();
}

void set_queue_text(HostQueue& queue, const std::string& text) {
  if (queue.record == nullptr || queue.record_size <= 0) return;
  // One byte is kept for the zero: a record of 5 bytes takes 4 characters.
  const std::size_t room = static_cast<std::size_t>(queue.record_size) - 1;
  const std::size_t copied = text.size() < room ? text.size() : room;
  std::memcpy(queue.record, text.data(), copied);
  queue.record[copied] = '\0';
}

}  // namespace host

int Hst$ADDqueue(HostQueue* queue) {
  host::Queue* owner = host::registry().find(host::QueueRegistry::address_of(queue));
  if (owner == nullptr) return host::to_int(host::HostError::kOutOfMemory);
  const char* text = queue->record;
  // The search stops at the record's end, so a text without a zero byte is taken whole.
  const char* end = std::find(text, text + queue->record_size, '\0');
  owner->entries_.emplace_back(text, end);
  return 0;
}
