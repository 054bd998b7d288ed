// One call of the entry as its handler sees it: the operation, the host's
// blocks and the driver state, the popped strings and the argument words;
// the handler leaves the value and the text result in it. The handler tables
// that the table layer (and the layers beside it) export map operations to
// handlers of this shape; the entry installs them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/driverblocks.h"
#include "host/hosterror.h"
#include "host/operations.h"
#include "host/strings.h"

namespace vlr::tables {

using host::HostError;
using host::Op;

struct Call {
  Op operation{};
  HostFCB* file = nullptr;
  host::OpenTable* table = nullptr;  // nullptr when the file has no driver state
  HostKCB* host_key = nullptr;
  host::KeyDescriptor* key = nullptr;
  HostText strings[2] = {{nullptr, 0}, {nullptr, 0}};
  int string_count = 0;
  std::intptr_t* words = nullptr;  // the words after the key word
  bool remote = false;
  bool attached = false;  // this call attached the driver state
  std::intptr_t value = 0;
  std::string text;  // the text result of the operations that give one

  std::intptr_t word(int index) const { return words == nullptr ? 0 : words[index]; }
  std::string_view string(int index) const {
    const HostText& t = strings[index];
    return t.address == nullptr ? std::string_view() : std::string_view(t.address, static_cast<std::size_t>(t.length));
  }
};

// A handler answers a host error (kNone for success, kAlreadySet when it set
// the host's error itself); its value and text go into the Call.
using Handler = HostError (*)(Call& call);

struct HandlerEntry {
  Op operation;
  Handler handler;
};

}  // namespace vlr::tables
