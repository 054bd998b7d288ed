#include "drivertable.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "entry/driver.h"
#include "host/blocks.h"
#include "host/driverblocks.h"
#include "host/hosterror.h"
#include "host/layout.h"
#include "ownerpassword.h"
#include "pagefile/corruption.h"
#include "tables/definitionstore.h"
#include "tables/tablename.h"
#include "tablefile.h"

using host::Op;

namespace vlrtool {
namespace {

constexpr std::intptr_t kReadShared = 0x40;
constexpr std::intptr_t kReadWriteShared = 0x42;
constexpr std::uint32_t kMemoBinaryFlag = 0x02;
constexpr std::uint32_t kMemoBlobFlag = 0x04;
// Host key flags as a declaration gives them.
constexpr std::uint8_t kDescriptorDuplicates = 0x01;
constexpr std::uint8_t kDescriptorOmitEmpty = 0x02;
constexpr std::uint8_t kDescriptorNoCase = 0x04;
constexpr std::uint8_t kDescriptorOnDemand = 0x20;

void start_driver() {
  static bool started = false;
  if (started) return;
  vlr::vlr_library_start();
  started = true;
}

std::string text(const char* value) { return value == nullptr ? std::string() : std::string(value); }

std::string field_name(const vlr::FieldDescriptor& f, int position) {
  if (f.file_name != nullptr && f.file_name[0] != '\0') return f.file_name;
  return "F" + std::to_string(position + 1);
}

std::uint32_t declared_key_flags(std::uint8_t flags) {
  std::uint32_t out = 0;
  if ((flags & kDescriptorDuplicates) != 0) out |= kKeyDuplicates;
  if ((flags & kDescriptorOmitEmpty) != 0) out |= kKeyOmitEmpty;
  if ((flags & kDescriptorNoCase) != 0) out |= kKeyNoCase;
  if ((flags & kDescriptorOnDemand) != 0) out |= kKeyOnDemand;
  return out;
}

// The declaration of a stored definition; every field becomes item
// position + 1 at its stored offset, so key components keep their numbers.
host::FileDeclaration declaration_of(const std::string& name, const vlr::OpenTable& t, DriverTable& out) {
  host::FileDeclaration d(name);
  for (int i = 0; i < t.field_count; ++i) {
    const vlr::FieldDescriptor& f = t.fields[i];
    host::FieldSpec layout;
    layout.label = field_name(f, i);
    layout.type = f.type;
    layout.offset = f.offset;
    const std::int32_t elements = f.elements > 0 ? f.elements : 1;
    layout.element_size = f.total_size / elements;
    if (elements > 1) layout.dimensions = {elements};
    if (f.type == host_type::kDecimal) layout.decimals = f.typed.decimal.decimals;
    d.field(layout);
    if (f.overlay == 0 && elements == 1) {
      out.fields.push_back({layout.label, f.type, f.offset, f.total_size, layout.decimals});
    }
  }
  d.record_length(t.record_length);
  for (int i = 0; i < t.memo_count; ++i) {
    const vlr::MemoDescriptor& m = t.memos[i];
    d.memo({.name = text(m.name), .size = m.size, .flags = static_cast<std::uint8_t>(m.flags & 0x06)});
    out.memos.push_back({text(m.name), m.size, (m.flags & kMemoBinaryFlag) != 0, (m.flags & kMemoBlobFlag) != 0});
  }
  for (int i = 0; i < t.key_count; ++i) {
    const vlr::KeyDescriptor& k = t.keys[i];
    host::KeySpec key{.name = text(k.name), .components = {}, .flags = declared_key_flags(k.flags)};
    for (int c = 0; c < k.component_count; ++c) {
      const int number = static_cast<int>(k.components[c].field - t.fields) + 1;
      key.components.push_back(k.components[c].descending != 0 ? host::descending(number) : host::ascending(number));
    }
    d.key(key);
    out.keys.push_back(text(k.name));
  }
  return d;
}

}  // namespace

DriverTable open_driver_table(const std::string& name, bool writing) {
  start_driver();
  DriverTable out;
  vlr::ParsedName parsed = vlr::parse_name(name.c_str());
  if (parsed.error != host::HostError::kNone) {
    out.problem = "not a table name";
    out.status = 2;
    return out;
  }
  TableFile opened = open_table_file(parsed.file);
  if (opened.file == nullptr) {
    out.problem = opened.problem;
    out.status = opened.status;
    return out;
  }
  std::unique_ptr<host::FileDeclaration> declaration;
  try {
    vlr::DefinitionLookup stored = vlr::read_definition(*opened.file, parsed.table);
    if (stored.status == vlr::DefinitionLookup::kNoTable) {
      out.problem = "no table " + parsed.table;
    } else if (stored.status == vlr::DefinitionLookup::kUnreadable) {
      out.problem = "the stored definition cannot be read";
    } else {
      declaration = std::make_unique<host::FileDeclaration>(
          declaration_of(name, stored.definition->descriptors(), out));
    }
  } catch (const vlr::DataCorruption& corruption) {
    out.problem = "data corruption " + std::to_string(corruption.number());
  }
  close_table_file(opened);
  if (declaration == nullptr) {
    out.status = 1;
    return out;
  }
  std::string owner = owner_from_environment();
  if (!owner.empty()) declaration->owner(owner);
  out.file = std::make_unique<host::DeclaredFile>(*declaration);
  host::Result result = out.file->run(Op::kOpen, {}, {writing ? kReadWriteShared : kReadShared});
  // An enciphered file reads as no data file until the password is right.
  if (result.error == host::to_int(host::HostError::kNotADataFile) && owner.empty() && prompt_owner(owner)) {
    declaration->owner(owner);
    out.file = std::make_unique<host::DeclaredFile>(*declaration);
    result = out.file->run(Op::kOpen, {}, {writing ? kReadWriteShared : kReadShared});
  }
  forget_owner(owner);
  if (result.error != 0) {
    out.problem = host_error_text(result.error);
    out.status = 1;
    out.file.reset();
  }
  return out;
}

namespace {
long now_ms() {
  using namespace std::chrono;
  return static_cast<long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
constexpr long kShowAfterMs = 1000;
constexpr int kBarWidth = 40;
}  // namespace

Progress::Progress(std::uint64_t total) : total_(total), started_(now_ms()), terminal_(isatty(2) != 0) {}

Progress::~Progress() {
  if (shown_) std::fprintf(stderr, "\n");
}

void Progress::step() {
  ++done_;
  if (!terminal_ || total_ == 0 || (done_ % 256 != 0 && done_ != total_)) return;
  if (!shown_ && now_ms() - started_ < kShowAfterMs) return;
  shown_ = true;
  const std::uint64_t done = done_ > total_ ? total_ : done_;
  const int filled = static_cast<int>(done * kBarWidth / total_);
  std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
               std::string(static_cast<std::size_t>(kBarWidth - filled), ' ').c_str(),
               static_cast<int>(done * 100 / total_));
  std::fflush(stderr);
}

}  // namespace vlrtool
