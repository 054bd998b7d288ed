#include "entry/remotefiles.h"

#include <array>
#include <cstring>
#include <mutex>
#include <string>

#include "entry/driver.h"
#include "host/alloc.h"
#include "host/hashtable.h"
#include "host/strings.h"
#include "host/thread.h"

namespace vlr::entry {
namespace {

constexpr std::size_t kRegistryBuckets = 8;

// The registry's key: the HostFCB's address, then the thread's number (0 for
// a file with one instance for every thread).
using RegistryKey = std::array<std::uint8_t, sizeof(HostFCB*) + sizeof(std::int32_t)>;

std::int32_t thread_of(const HostFCB* file) {
  return (file->option_bits & kOptionThreadInstance) != 0 ? Hst$THREAD() : 0;
}

RegistryKey key_of(const HostFCB* file, std::int32_t thread) {
  RegistryKey key{};
  std::memcpy(key.data(), &file, sizeof file);
  std::memcpy(key.data() + sizeof file, &thread, sizeof thread);
  return key;
}

// An entry: the service's name as given to the property, and this driver's name.
class RemoteEntry final : public host::HashElement {
 public:
  RemoteEntry(const void* key, std::size_t size) : host::HashElement(key, size) {}
  ~RemoteEntry() override {
    host::release(service_name);
    host::release(driver_name);
  }

  char* service_name = nullptr;
  char* driver_name = nullptr;
};

host::HashElement* make_entry(const void* key, std::size_t size) { return new RemoteEntry(key, size); }

// The registry is shared by every thread of the process; the lock keeps
// switches on two threads from tearing it.
std::mutex registry_mutex;
host::HashTable* registry = nullptr;
// Files switched now. The registration's remote-in-use byte follows it, so
// that it is set exactly while some file is switched: switching one of two
// off leaves it set, and detaching the last clears it.
std::size_t switched_files = 0;

struct Names {
  bool found = false;
  std::string driver;
  std::string service;
};

Names names_of(const RegistryKey& key) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  auto* entry = registry == nullptr ? nullptr : static_cast<RemoteEntry*>(registry->HFind(key.data()));
  if (entry == nullptr) return {};
  return {true, entry->driver_name == nullptr ? "" : entry->driver_name,
          entry->service_name == nullptr ? "" : entry->service_name};
}

void delete_entry(const RegistryKey& key) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  if (registry != nullptr) registry->HDelete(key.data());
}

// Makes the entry of key with both names; false when memory runs out.
bool add_entry(const RegistryKey& key, std::string_view service, const char* driver) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  auto* entry = registry == nullptr ? nullptr : static_cast<RemoteEntry*>(registry->HAdd(key.data()));
  if (entry == nullptr) return false;
  host::release(entry->service_name);
  host::release(entry->driver_name);
  entry->service_name = _drv_MakeCSTRING(service.data(), static_cast<std::int32_t>(service.size()));
  entry->driver_name = _drv_MakeCSTRING(driver, kTextZeroTerminated);
  if (entry->service_name != nullptr && entry->driver_name != nullptr) return true;
  registry->HDelete(key.data());
  return false;
}

// The service the host finds for the two names.
host::RemoteService* find_driver(const Names& names) {
  Hst$PushCString(names.driver.c_str());
  Hst$PushCString(names.service.c_str());
  return _FindRemoteDriver();
}

host::DriverRegistration& registration_of(const host::OpenTable* table) {
  return table != nullptr && table->registration != nullptr ? *table->registration : VLR_DrvReg;
}

// A file was switched on (+1) or is switched no more (-1).
void count_switched(host::DriverRegistration& registration, int change) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  if (change > 0) {
    ++switched_files;
  } else if (switched_files > 0) {
    --switched_files;
  }
  registration.remote_in_use = switched_files > 0 ? 1 : 0;
}

void drop_head_text(host::OpenTable* table) {
  if (table == nullptr) return;
  host::release(table->remote_driver);
  table->remote_driver = nullptr;
}

void keep_head_text(host::OpenTable* table, std::string_view service) {
  if (table == nullptr) return;
  host::release(table->remote_driver);
  table->remote_driver = _drv_MakeCSTRING(service.data(), static_cast<std::int32_t>(service.size()));
}

}  // namespace

void create_remote_registry() {
  std::lock_guard<std::mutex> lock(registry_mutex);
  if (registry == nullptr) registry = new host::HashTable(kRegistryBuckets, sizeof(RegistryKey), &make_entry);
}

void destroy_remote_registry() {
  std::lock_guard<std::mutex> lock(registry_mutex);
  delete registry;
  registry = nullptr;
}

std::size_t remote_registry_size() {
  std::lock_guard<std::mutex> lock(registry_mutex);
  return registry == nullptr ? 0 : registry->size();
}

RemoteLookup lookup_remote(HostFCB* file) {
  if (_FindRemoteDriver == nullptr) return {host::HostError::kNotSupported, nullptr};
  const std::int32_t thread = thread_of(file);
  const Names names = names_of(key_of(file, thread));
  // No entry for this thread: its instance of the file was never switched.
  if (!names.found) return {host::HostError::kRemoteFileNotFound, nullptr};
  host::RemoteService* driver = find_driver(names);
  if (driver == nullptr) return {host::HostError::kRemoteDriverNotFound, nullptr};
  host::RemoteFile* remote = _FindRemoteFile(driver, file, thread);
  if (remote == nullptr) return {host::HostError::kRemoteFileNotFound, nullptr};
  return {host::HostError::kNone, remote};
}

void forget_remote(HostFCB* file) {
  const std::int32_t thread = thread_of(file);
  const RegistryKey key = key_of(file, thread);
  const Names names = names_of(key);
  if (names.found && _FindRemoteDriver != nullptr) {
    if (host::RemoteService* driver = find_driver(names); driver != nullptr) {
      _DestroyRemoteFile(driver, file, thread);
    }
  }
  delete_entry(key);
  if ((file->run_time_bits & kRunTimeRemote) == 0) return;
  file->run_time_bits &= ~kRunTimeRemote;
  count_switched(registration_of(file->open_table), -1);
}

host::HostError switch_remote(tables::Call& call) {
  HostFCB* file = call.file;
  const std::string_view service = call.string(0);
  const bool switched = (file->run_time_bits & kRunTimeRemote) != 0;
  if (!switched && service.empty()) return host::HostError::kNone;
  if (switched && !service.empty()) return host::HostError::kRemoteFileNotFound;
  host::DriverRegistration& registration = registration_of(call.table);
  if (switched) {
    forget_remote(file);
    drop_head_text(call.table);
    return host::HostError::kNone;
  }
  const RegistryKey key = key_of(file, thread_of(file));
  if (!add_entry(key, service, registration.driver_name)) return host::HostError::kOutOfMemory;
  const RemoteLookup found = lookup_remote(file);
  if (found.error != host::HostError::kNone) {
    drop_head_text(call.table);
    delete_entry(key);
    return found.error;
  }
  keep_head_text(call.table, service);
  file->run_time_bits |= kRunTimeRemote;
  count_switched(registration, +1);
  return host::HostError::kNone;
}

}  // namespace vlr::entry
