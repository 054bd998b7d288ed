/*
 * Keeps the list of registered remote services and sets or empties the four hooks along with it. A
 * caller finds a service by name, asks it for a file, then passes that file to each forwarded
 * call; the hooks only forward to the service's virtual methods. One mutex guards the list and the
 * changes to the hooks.
 */
#include "host/remote.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "host/strings.h"

FindRemoteDriverHook _FindRemoteDriver = nullptr;
FindRemoteFileHook _FindRemoteFile = nullptr;
DestroyRemoteFileHook _DestroyRemoteFile = nullptr;
CallRemoteFileHook _CallRemoteFile = nullptr;

namespace host {
namespace {

std::mutex services_mutex;
std::vector<RemoteService*>& services() {
  static std::vector<RemoteService*> registered;
  return registered;
}

RemoteService* find_remote_driver() {
  const std::string service_name = pop_text();
  const std::string driver_name = pop_text();
  // Both names are popped by now, so the stack is balanced even when nothing matches. The lock is
  // held while serves runs, so serves must not register or unregister a service.
  std::lock_guard<std::mutex> lock(services_mutex);
  for (RemoteService* service : services()) {
    if (service->name() == service_name && service->serves(driver_name)) return service;
  }
  return nullptr;
}

RemoteFile* find_remote_file(RemoteService* driver, HostFCB* file, std::int32_t thread) {
  return driver == nullptr ? nullptr : driver->find_file(file, thread);
}

void destroy_remote_file(RemoteService* driver, HostFCB* file, std::int32_t thread) {
  if (driver != nullptr) driver->destroy_file(file, thread);
}

int call_remote_file(RemoteFile* file, std::int32_t operation, const std::intptr_t* arguments, int count) {
  // Without a remote file the answer is 0, the number for no error.
  return file == nullptr ? 0 : file->call(operation, arguments, count);
}

void offer_hooks(bool on) {
  _FindRemoteDriver = on ? &find_remote_driver : nullptr;
  _FindRemoteFile = on ? &find_remote_file : nullptr;
  _DestroyRemoteFile = on ? &destroy_remote_file : nullptr;
  _CallRemoteFile = on ? &call_remote_file : nullptr;
}

}  // namespace

RemoteService::~RemoteService() { unregister_remote_service(this); }

void register_remote_service(RemoteService* service) {
  std::lock_guard<std::mutex> lock(services_mutex);
  std::vector<RemoteService*>& list = services();
  // A service registered twice is listed once, so one unregistration removes it.
  if (std::find(list.begin(), list.end(), service) == list.end()) list.push_back(service);
  offer_hooks(true);
}

void unregister_remote_service(RemoteService* service) {
  std::lock_guard<std::mutex> lock(services_mutex);
  std::vector<RemoteService*>& list = services();
  list.erase(std::remove(list.begin(), list.end(), service), list.end());
  offer_hooks(!list.empty());
}

void forget_remote_services() {
  std::lock_guard<std::mutex> lock(services_mutex);
  services().clear();
  offer_hooks(false);
}

}  // namespace host
