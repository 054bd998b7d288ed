// One call of the entry, as the frame hands it to the operation's handler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/driverblocks.h"
#include "host/strings.h"

namespace vlr {

struct Call {
  std::int32_t operation = 0;
  HostFCB* file = nullptr;
  OpenTable* table = nullptr;  // nullptr when the file has no driver state
  HostKCB* host_key = nullptr;
  KeyDescriptor* key = nullptr;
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

}  // namespace vlr
