// The host's own records of a declared file (HostFCB), of a declared key
// (HostKCB) and of a declared memo or BLOB (HostMemoBlock). The driver reads
// and writes them at fixed offsets, so they are packed; address fields are
// pointers, which makes the blocks wider on 64-bit. The 32-bit build proves
// the offsets the driver relies on.
#pragma once

#include <cstddef>
#include <cstdint>

class class_descriptor;
namespace host {
struct OpenTable;
struct KeyDescriptor;
struct MemoDescriptor;
}  // namespace host
struct HostKCB;
struct HostMemoBlock;

// Run-time bits of a HostFCB (offset 0).
constexpr std::uint32_t kRunTimeRemote = 0x1;   // a remote driver serves the file
constexpr std::uint32_t kRunTimeNoTrace = 0x2;  // the host does not want the operation traced

// Declaration option bits of a HostFCB (offset 28).
constexpr std::uint8_t kOptionCreate = 0x04;          // the program may create the file (OpenTable bit 1)
constexpr std::uint8_t kOptionThreadInstance = 0x10;  // one instance per host thread

#pragma pack(push, 1)

struct HostFCB {
  std::uint32_t run_time_bits;
  const char* name;
  std::int32_t name_length;
  const char* driver_options;
  std::int32_t driver_options_length;
  const char* owner;
  std::int32_t owner_length;
  std::uint8_t option_bits;
  std::uint8_t key_count;
  std::uint8_t memo_count;
  std::int32_t record_length;
  const class_descriptor* layout;
  HostKCB** keys;          // nullptr: no keys
  HostMemoBlock** memos;   // nullptr: no memos
  std::uint8_t* record;
  host::OpenTable* open_table;  // written by the driver; nullptr while detached
  // The host's own: the flags it gives the file's driver state (the
  // OpenTable's host flags) when it first learns of it.
  std::uint32_t host_flags;
};

// Host key flags (offset 20).
constexpr std::uint32_t kKeyDuplicates = 0x1;
constexpr std::uint32_t kKeyOmitEmpty = 0x2;
constexpr std::uint32_t kKeyNoCase = 0x4;
constexpr std::uint32_t kKeyOnDemand = 0x4000;

struct HostKCB {
  const char* name;
  std::int32_t name_length;
  const char* second_name;
  std::int32_t second_name_length;
  host::KeyDescriptor* drv_kcb;  // written by the driver at attach
  std::uint32_t flags;
  std::uint8_t component_count;
  // One value per component: the field number from 1 for an ascending
  // component, the complement of the field number from 0 for a descending one.
  const std::int32_t* components;
  HostFCB* file;  // the host's own: the file the key belongs to
};

// Host memo flags (offset 25).
constexpr std::uint8_t kMemoBinary = 0x02;
constexpr std::uint8_t kMemoBlob = 0x04;

struct HostMemoBlock {
  const char* name;
  std::int32_t name_length;
  const char* second_name;
  std::int32_t second_name_length;
  char* buffer;                        // allocated and freed by the driver
  host::MemoDescriptor* descriptor;     // written by the driver at attach
  std::uint8_t reserved;
  std::uint8_t flags;
  std::int32_t size;
};

#pragma pack(pop)

#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(offsetof(HostFCB, name) == 4);
static_assert(offsetof(HostFCB, name_length) == 8);
static_assert(offsetof(HostFCB, driver_options) == 12);
static_assert(offsetof(HostFCB, driver_options_length) == 16);
static_assert(offsetof(HostFCB, owner) == 20);
static_assert(offsetof(HostFCB, owner_length) == 24);
static_assert(offsetof(HostFCB, option_bits) == 28);
static_assert(offsetof(HostFCB, key_count) == 29);
static_assert(offsetof(HostFCB, memo_count) == 30);
static_assert(offsetof(HostFCB, record_length) == 31);
static_assert(offsetof(HostFCB, layout) == 35);
static_assert(offsetof(HostFCB, keys) == 39);
static_assert(offsetof(HostFCB, memos) == 43);
static_assert(offsetof(HostFCB, record) == 47);
static_assert(offsetof(HostFCB, open_table) == 51);

static_assert(offsetof(HostKCB, name) == 0);
static_assert(offsetof(HostKCB, name_length) == 4);
static_assert(offsetof(HostKCB, second_name) == 8);
static_assert(offsetof(HostKCB, second_name_length) == 12);
static_assert(offsetof(HostKCB, drv_kcb) == 16);
static_assert(offsetof(HostKCB, flags) == 20);
static_assert(offsetof(HostKCB, component_count) == 24);
static_assert(offsetof(HostKCB, components) == 25);

static_assert(offsetof(HostMemoBlock, name) == 0);
static_assert(offsetof(HostMemoBlock, name_length) == 4);
static_assert(offsetof(HostMemoBlock, second_name) == 8);
static_assert(offsetof(HostMemoBlock, second_name_length) == 12);
static_assert(offsetof(HostMemoBlock, buffer) == 16);
static_assert(offsetof(HostMemoBlock, descriptor) == 20);
static_assert(offsetof(HostMemoBlock, flags) == 25);
static_assert(offsetof(HostMemoBlock, size) == 26);
#endif
