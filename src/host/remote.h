// The host's remote services: services, found by name, that serve a declared
// file's operations instead of the loaded driver. A program registers the
// services it has; while at least one is registered the host offers the four
// remote hooks the driver calls through, and while none is, the hooks hold
// nothing (the host has no remote support). docs/host.md says which
// arguments each forwarded operation brings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/blocks.h"

namespace host {

// One declared file (on one thread, for a file with one instance per
// thread) as a service serves it.
class RemoteFile {
 public:
  virtual ~RemoteFile() = default;
  // Runs a forwarded operation with its argument words; answers the host
  // error number the operation ended with (0 for none).
  virtual int call(std::int32_t operation, const std::intptr_t* arguments, int count) = 0;
};

class RemoteService {
 public:
  explicit RemoteService(std::string name) : name_(std::move(name)) {}
  // Unregisters the service if the program has not done so.
  virtual ~RemoteService();
  RemoteService(const RemoteService&) = delete;
  RemoteService& operator=(const RemoteService&) = delete;

  const std::string& name() const { return name_; }
  // Whether it serves the files of the driver of that name.
  virtual bool serves(std::string_view driver_name) const = 0;
  // The remote file that serves file on thread (0 when the file has one
  // instance for every thread), made when first asked for; nullptr when the
  // service cannot serve it.
  virtual RemoteFile* find_file(HostFCB* file, std::int32_t thread) = 0;
  // Ends the remote file of file on thread, if there is one.
  virtual void destroy_file(HostFCB* file, std::int32_t thread) = 0;

 private:
  std::string name_;
};

// A registered service is found by its name. The service must outlive its
// registration.
void register_remote_service(RemoteService* service);
void unregister_remote_service(RemoteService* service);
// Drops every registration without touching the services: a serving
// process starts without the services of the program it was copied from.
void forget_remote_services();

}  // namespace host

// The remote hooks: variables holding the host's functions, or nullptr while
// the host has no remote support. The driver tests only _FindRemoteDriver.
//
// _FindRemoteDriver pops two texts from the string stack: the service's name
// (pushed last), then the driver's name; it answers the service of that name
// that serves that driver, or nullptr.
using FindRemoteDriverHook = host::RemoteService* (*)();
using FindRemoteFileHook = host::RemoteFile* (*)(host::RemoteService* driver, HostFCB* file,
                                                 std::int32_t thread);
using DestroyRemoteFileHook = void (*)(host::RemoteService* driver, HostFCB* file,
                                       std::int32_t thread);
using CallRemoteFileHook = int (*)(host::RemoteFile* file, std::int32_t operation,
                                   const std::intptr_t* arguments, int count);

extern FindRemoteDriverHook _FindRemoteDriver;
extern FindRemoteFileHook _FindRemoteFile;
extern DestroyRemoteFileHook _DestroyRemoteFile;
extern CallRemoteFileHook _CallRemoteFile;
