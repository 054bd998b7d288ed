// The driver's blocks as the host's services see them. The host reads and
// writes the head of the per-file block (OpenTable, its Drv_FCB), reaches
// key descriptors (its Drv_KCB) from key blocks and reads the registration
// record, so their layouts are part of the interface between the two. They
// are packed; address fields are pointers, which makes the blocks wider on
// 64-bit. The 32-bit build proves every size and offset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/blocks.h"

namespace host {

struct KeyDescriptor;
struct MemoDescriptor;
struct FieldDescriptor;
struct DriverRegistration;

// The entry's calling shape: operation code, the host's file record, the
// argument words. Words are pointer-sized (32-bit in the 32-bit build), so a
// word can carry an address.
using DriverEntry = std::intptr_t (*)(std::int32_t operation, HostFCB* file, std::intptr_t* args);

// OpenTable host flags (offset 65), written by the host.
constexpr std::uint32_t kHostFlagClearError = 0x01;        // clear the error after a success
constexpr std::uint32_t kHostFlagKeepLast = 0x04;          // keep last operation, error, position
constexpr std::uint32_t kHostFlagKeepOperation = 0x10;     // keep the operation code
constexpr std::uint32_t kHostFlagDropReposition = 0x20;    // drop the pending reposition each time

// OpenTable state word bits (offset 69). The host keeps its own bits from
// what it is told after each operation (host/bracket.h).
constexpr std::uint32_t kStateOpen = 0x0001;               // kept by the host
constexpr std::uint32_t kStateOwnLength = 0x0002;          // kept by the host
constexpr std::uint32_t kStateStreaming = 0x0008;          // kept by the host
constexpr std::uint32_t kStateLocked = 0x0010;             // kept by the host: the table lock is held
constexpr std::uint32_t kStateAccessGiven = 0x0040;
constexpr std::uint32_t kStateSharing = 0x0080;
constexpr std::uint32_t kStateWatchPending = 0x0200;       // kept by the host: the next read watches
constexpr std::uint32_t kStateWatched = 0x0400;            // kept by the host: the current record is watched
constexpr std::uint32_t kStateHoldPending = 0x0800;        // kept by the host: the next read holds
constexpr std::uint32_t kStateHeld = 0x1000;               // kept by the host: the current record is held
constexpr std::uint32_t kStateBuildRunning = 0x4000;       // an event-driven build is running
constexpr std::uint32_t kStateEventBuilds = 0x8000;        // event-driven builds are requested

// OpenTable keep bits (offset 73): a copy a property replaced is not refreshed.
constexpr std::uint32_t kKeepName = 0x1;
constexpr std::uint32_t kKeepOwner = 0x2;
constexpr std::uint32_t kKeepOptions = 0x4;

#pragma pack(push, 1)

struct OpenTable {
  char* file_name;
  char* second_name;
  char* owner;
  char* driver_options;
  std::uint8_t option_bits;  // bit 1 allows create
  std::uint8_t* record;
  std::int32_t record_length;
  MemoDescriptor* memos;
  std::int32_t memo_count;
  KeyDescriptor* keys;
  std::int32_t key_count;
  FieldDescriptor* fields;
  std::int32_t field_count;
  std::int32_t access_code;
  std::int32_t last_operation;
  std::int32_t last_error;
  std::int32_t last_read_operation;
  std::uint32_t host_flags;
  std::uint32_t state_word;
  std::uint32_t keep_bits;
  std::int32_t operation_error;  // 0 when the operation ended with -1
  std::uint8_t mismatch;         // set when an operation ended with 47
  std::uint8_t tracing;
  std::uint8_t trace_level;
  char* trace_file_name;         // a 261-byte buffer
  std::intptr_t trace_file;      // the host opens it; the driver only closes it
  std::int32_t deferred_operation;
  KeyDescriptor* deferred_key;   // also the key being built
  char* deferred_text1;
  char* deferred_text2;
  std::uint16_t progress_granularity;
  std::uint16_t progress_percentage;
  std::uint8_t stream;
  char* remote_driver;           // the host's; the driver only frees it
  DriverRegistration* registration;
  HostFCB* file;
  KeyDescriptor* current_key;    // nullptr in record-number order
  char* order_position;
  std::int32_t order_position_length;
  char* pending_reposition;
  std::int32_t pending_reposition_length;
  char* reset_position;
  std::int32_t reset_position_length;
  std::int32_t hold_time;        // seconds, -1 without limit
  HostKCB* order_key;
  std::int32_t order_record_number;
  std::uint16_t state_flags;     // bit 0 open, bit 8 full build
  std::int32_t table_number;     // not used: the open Table holds its number
  std::uint8_t table_state[36];  // the address of the open Table (tables/opentable.h)
  void* page_file;               // not used: the open Table holds its PageFile
  std::uint8_t table_state_2[8];
  std::int32_t pending_corruption;  // the last value delivered to the error trap
  std::uint8_t table_state_3[9];
};

struct FieldDescriptor {
  std::uint8_t type;
  std::int32_t offset;
  char* file_name;  // the external name, or the label when there is none
  char* label;
  char* external_name;
  std::int32_t members;
  std::int32_t elements;
  std::int32_t total_size;
  std::int32_t overlay;
  std::int32_t overlaid_field;  // item number of the field overlaid, 0 for none
  std::int32_t item_number;
  std::uint8_t no_external_name;
  union {
    struct {
      std::uint8_t decimals;
      std::uint8_t element_size;
    } decimal;  // type 10
    struct {
      std::int32_t element_size;
      char* picture;
    } text;  // types 18 to 20
  } typed;
};

struct KeyComponent {
  FieldDescriptor* field;
  std::int32_t descending;
};

// Key descriptor flags.
constexpr std::uint8_t kKeyFlagDuplicates = 0x01;
constexpr std::uint8_t kKeyFlagOmitEmpty = 0x02;
constexpr std::uint8_t kKeyFlagNoCase = 0x04;
constexpr std::uint8_t kKeyFlagHost3 = 0x08;
constexpr std::uint8_t kKeyFlagHost4 = 0x10;
constexpr std::uint8_t kKeyFlagOnDemand = 0x20;
constexpr std::uint8_t kKeyFlagRunTime = 0x40;  // declared without components

struct KeyDescriptor {
  OpenTable* owner;
  char* name;
  char* second_name;
  KeyComponent* components;
  std::int32_t component_count;
  std::uint8_t flags;
  std::int32_t position;  // in the declaration, from 0
  HostKCB* host_key;
  std::int32_t number_in_file;
  void* page_file;  // the pagefile::PageFile the key's entries live in
  void* cursor;
  std::uint8_t key_state[4];
};

struct MemoDescriptor {
  char* name;
  char* second_name;
  char* buffer;  // also given to the host memo block
  std::int32_t size;
  std::uint32_t flags;  // the host's flag byte
  HostMemoBlock* host_block;
  std::uint8_t blob_state[21];
};

struct DriverRegistration {
  char driver_name[21];
  char library[13];
  char notice[41];
  char description[31];
  DriverEntry entry;
  std::uint32_t capabilities;
  std::uint8_t zero_114;
  std::uint16_t limits[9];
  std::uint32_t word_133;
  std::uint16_t words_137[2];
  std::uint8_t zero_141;
  std::uint32_t field_descriptor_size;
  std::uint32_t key_descriptor_size;
  std::uint32_t memo_descriptor_size;
  std::uint32_t open_table_size;
  std::uint8_t zero_158[12];
  const std::uint8_t* operations;  // count byte, codes; then the data type list
  char sibling_library[14];
  std::uint8_t remote_in_use;
  std::uint8_t zero_189[3];
};

#pragma pack(pop)

#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(OpenTable) == 232);
static_assert(offsetof(OpenTable, file_name) == 0);
static_assert(offsetof(OpenTable, second_name) == 4);
static_assert(offsetof(OpenTable, owner) == 8);
static_assert(offsetof(OpenTable, driver_options) == 12);
static_assert(offsetof(OpenTable, option_bits) == 16);
static_assert(offsetof(OpenTable, record) == 17);
static_assert(offsetof(OpenTable, record_length) == 21);
static_assert(offsetof(OpenTable, memos) == 25);
static_assert(offsetof(OpenTable, memo_count) == 29);
static_assert(offsetof(OpenTable, keys) == 33);
static_assert(offsetof(OpenTable, key_count) == 37);
static_assert(offsetof(OpenTable, fields) == 41);
static_assert(offsetof(OpenTable, field_count) == 45);
static_assert(offsetof(OpenTable, access_code) == 49);
static_assert(offsetof(OpenTable, last_operation) == 53);
static_assert(offsetof(OpenTable, last_error) == 57);
static_assert(offsetof(OpenTable, last_read_operation) == 61);
static_assert(offsetof(OpenTable, host_flags) == 65);
static_assert(offsetof(OpenTable, state_word) == 69);
static_assert(offsetof(OpenTable, keep_bits) == 73);
static_assert(offsetof(OpenTable, operation_error) == 77);
static_assert(offsetof(OpenTable, mismatch) == 81);
static_assert(offsetof(OpenTable, tracing) == 82);
static_assert(offsetof(OpenTable, trace_level) == 83);
static_assert(offsetof(OpenTable, trace_file_name) == 84);
static_assert(offsetof(OpenTable, trace_file) == 88);
static_assert(offsetof(OpenTable, deferred_operation) == 92);
static_assert(offsetof(OpenTable, deferred_key) == 96);
static_assert(offsetof(OpenTable, deferred_text1) == 100);
static_assert(offsetof(OpenTable, deferred_text2) == 104);
static_assert(offsetof(OpenTable, progress_granularity) == 108);
static_assert(offsetof(OpenTable, progress_percentage) == 110);
static_assert(offsetof(OpenTable, remote_driver) == 113);
static_assert(offsetof(OpenTable, registration) == 117);
static_assert(offsetof(OpenTable, file) == 121);
static_assert(offsetof(OpenTable, current_key) == 125);
static_assert(offsetof(OpenTable, order_position) == 129);
static_assert(offsetof(OpenTable, order_position_length) == 133);
static_assert(offsetof(OpenTable, pending_reposition) == 137);
static_assert(offsetof(OpenTable, pending_reposition_length) == 141);
static_assert(offsetof(OpenTable, reset_position) == 145);
static_assert(offsetof(OpenTable, hold_time) == 153);
static_assert(offsetof(OpenTable, order_key) == 157);
static_assert(offsetof(OpenTable, order_record_number) == 161);
static_assert(offsetof(OpenTable, state_flags) == 165);
static_assert(offsetof(OpenTable, table_number) == 167);
static_assert(offsetof(OpenTable, page_file) == 207);
static_assert(offsetof(OpenTable, pending_corruption) == 219);

static_assert(sizeof(FieldDescriptor) == 50);
static_assert(offsetof(FieldDescriptor, offset) == 1);
static_assert(offsetof(FieldDescriptor, file_name) == 5);
static_assert(offsetof(FieldDescriptor, label) == 9);
static_assert(offsetof(FieldDescriptor, external_name) == 13);
static_assert(offsetof(FieldDescriptor, members) == 17);
static_assert(offsetof(FieldDescriptor, elements) == 21);
static_assert(offsetof(FieldDescriptor, total_size) == 25);
static_assert(offsetof(FieldDescriptor, overlay) == 29);
static_assert(offsetof(FieldDescriptor, overlaid_field) == 33);
static_assert(offsetof(FieldDescriptor, item_number) == 37);
static_assert(offsetof(FieldDescriptor, no_external_name) == 41);
static_assert(offsetof(FieldDescriptor, typed) == 42);

static_assert(sizeof(KeyComponent) == 8);
static_assert(sizeof(KeyDescriptor) == 45);
static_assert(offsetof(KeyDescriptor, name) == 4);
static_assert(offsetof(KeyDescriptor, second_name) == 8);
static_assert(offsetof(KeyDescriptor, components) == 12);
static_assert(offsetof(KeyDescriptor, component_count) == 16);
static_assert(offsetof(KeyDescriptor, flags) == 20);
static_assert(offsetof(KeyDescriptor, position) == 21);
static_assert(offsetof(KeyDescriptor, host_key) == 25);
static_assert(offsetof(KeyDescriptor, number_in_file) == 29);
static_assert(offsetof(KeyDescriptor, page_file) == 33);
static_assert(offsetof(KeyDescriptor, cursor) == 37);

static_assert(sizeof(MemoDescriptor) == 45);
static_assert(offsetof(MemoDescriptor, buffer) == 8);
static_assert(offsetof(MemoDescriptor, size) == 12);
static_assert(offsetof(MemoDescriptor, flags) == 16);
static_assert(offsetof(MemoDescriptor, host_block) == 20);
static_assert(offsetof(MemoDescriptor, blob_state) == 24);

static_assert(sizeof(DriverRegistration) == 192);
static_assert(offsetof(DriverRegistration, library) == 21);
static_assert(offsetof(DriverRegistration, notice) == 34);
static_assert(offsetof(DriverRegistration, description) == 75);
static_assert(offsetof(DriverRegistration, entry) == 106);
static_assert(offsetof(DriverRegistration, capabilities) == 110);
static_assert(offsetof(DriverRegistration, zero_114) == 114);
static_assert(offsetof(DriverRegistration, limits) == 115);
static_assert(offsetof(DriverRegistration, word_133) == 133);
static_assert(offsetof(DriverRegistration, words_137) == 137);
static_assert(offsetof(DriverRegistration, zero_141) == 141);
static_assert(offsetof(DriverRegistration, field_descriptor_size) == 142);
static_assert(offsetof(DriverRegistration, key_descriptor_size) == 146);
static_assert(offsetof(DriverRegistration, memo_descriptor_size) == 150);
static_assert(offsetof(DriverRegistration, open_table_size) == 154);
static_assert(offsetof(DriverRegistration, zero_158) == 158);
static_assert(offsetof(DriverRegistration, operations) == 170);
static_assert(offsetof(DriverRegistration, sibling_library) == 174);
static_assert(offsetof(DriverRegistration, remote_in_use) == 188);
static_assert(offsetof(DriverRegistration, zero_189) == 189);
#endif

}  // namespace host

// The names the host's services know these blocks by.
using Drv_FCB = host::OpenTable;
using Drv_KCB = host::KeyDescriptor;
