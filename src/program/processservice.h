// A remote service whose files are served by a process of its own. Starting
// the service forks the program: the child is the serving process, with its
// own instance of the driver, its own open files and its own locks.
// For each file it is asked to serve it declares the file again from the
// file's declaration image and runs every forwarded operation on that
// declaration, sending back the error, the value, the text, the state word
// and the record and memo buffers, which the service copies into the
// program's own blocks.
//
// Start the service before the program opens any file: the child is a copy
// of the program at that moment, and files open then would be shared with it.
// Start it from a single thread too, as with any fork.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "host/remote.h"

namespace program {

class ProcessService final : public host::RemoteService {
 public:
  // Starts the serving process and registers the service under name, for
  // the files of this driver; nullptr when no process can be started.
  static std::unique_ptr<ProcessService> start(std::string name);
  // Unregisters the service and ends the serving process.
  ~ProcessService() override;

  bool serves(std::string_view driver_name) const override;
  host::RemoteFile* find_file(HostFCB* file, std::int32_t thread) override;
  void destroy_file(HostFCB* file, std::int32_t thread) override;

  // Ends the serving process; the service stays registered but serves no
  // more (find_file answers nullptr for a file it did not serve before, and
  // the calls of one it did answer 96).
  void stop();
  // The files the serving process holds now.
  std::size_t served_files();

 private:
  class File;
  using FileKey = std::pair<const HostFCB*, std::int32_t>;

  ProcessService(std::string name, std::string driver_name, int pid, int socket);
  // One request and its reply; false when the serving process is gone.
  bool exchange(const std::string& request, std::string& reply);

  std::string driver_name_;
  int pid_;
  int socket_;
  std::mutex mutex_;           // the file list; taken before exchange_mutex_
  std::mutex exchange_mutex_;  // one exchange at a time on the socket
  std::map<FileKey, std::unique_ptr<File>> files_;
};

}  // namespace program
