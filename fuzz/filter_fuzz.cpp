// Feeds arbitrary text to the filter language's services: parse, annotate
// against a fixed record and evaluate. Any input must give either a host
// error or an answer of 0 or 1 to both questions, the two answers opposite:
// never a crash, a hang, a leak, undefined behaviour or a read outside the
// record (the record buffer is exactly its length, so AddressSanitizer sees
// any byte read beyond it).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "filter/expressions.h"
#include "host/errorstate.h"
#include "program/declare.h"

namespace {

namespace t = host::type;

constexpr std::int32_t kRecordLength = 96;  // FAR lies beyond it, TAIL runs past it

program::FileDeclaration declaration() {
  program::FileDeclaration d("fuzz.vlr");
  d.field({.label = "ID", .type = t::kLong, .element_size = 4});
  d.field({.label = "B", .type = t::kByte, .element_size = 1});
  d.field({.label = "S", .type = t::kShort, .element_size = 2});
  d.field({.label = "US", .type = t::kUnsignedShort, .element_size = 2});
  d.field({.label = "D", .type = t::kDate, .element_size = 4});
  d.field({.label = "T", .type = t::kTime, .element_size = 4});
  d.field({.label = "UL", .type = t::kUnsignedLong, .element_size = 4});
  d.field({.label = "F", .type = t::kFloat, .element_size = 4});
  d.field({.label = "DB", .type = t::kDouble, .element_size = 8});
  d.field({.label = "AMOUNT", .type = t::kDecimal, .element_size = 6, .decimals = 30});
  d.field({.label = "NAME", .type = t::kString, .element_size = 10});
  d.field({.label = "CNAME", .type = t::kCString, .element_size = 8});
  d.field({.label = "PNAME", .type = t::kPString, .element_size = 8});
  d.begin_group("ADDR", {2});
  d.field({.label = "STREET", .type = t::kString, .element_size = 6});
  d.field({.label = "ZIP", .type = t::kShort, .element_size = 2});
  d.end_group();
  d.field({.label = "GRID", .type = t::kByte, .element_size = 1, .dimensions = {2, 3}});
  d.field({.label = "PRE:CODE", .type = t::kString, .element_size = 4});
  d.field({.label = "TAIL", .type = t::kDouble, .element_size = 8, .offset = 92});
  d.field({.label = "FAR", .type = t::kString, .element_size = 8, .offset = 200});
  d.field({.label = "FLAG", .type = t::kBoolean, .element_size = 4, .offset = 0});
  d.field({.label = "NOTES", .type = t::kMemoReference, .element_size = 4, .offset = 0});
  d.record_length(kRecordLength);
  return d;
}

// The index build's check: inside the record buffer.
class RecordResolver : public filter::FieldResolver {
 public:
  RecordResolver(const std::uint8_t* record, std::int32_t length) : record_(record), length_(length) {}
  virtual ~RecordResolver() = default;
  int check_field(const Ufo* field) override {
    return filter::address_in_buffer(Hst$AddressUfo(field), record_, length_);
  }
  void release_field(Ufo* field) override { Hst$FreeUfo(field); }

 private:
  const std::uint8_t* record_;
  std::int32_t length_;
};

struct Fixture {
  Fixture() : file(declaration()), record(static_cast<std::size_t>(kRecordLength)) {
    // A record of varied bytes: texts with and without padding, a NaN in F.
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 37 + 11);
    std::memcpy(record.data() + 38, "Smith     ", 10);
    const std::uint8_t nan[] = {0x00, 0x00, 0xC0, 0x7F};
    std::memcpy(record.data() + 21, nan, sizeof nan);
    // The declaration's own buffer is one byte longer; evaluate over an
    // exact copy so that any read beyond the record is caught.
    host_fcb = *file.fcb();
    host_fcb.record = record.data();
  }
  program::DeclaredFile file;
  std::vector<std::uint8_t> record;
  HostFCB host_fcb;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  const std::string text(reinterpret_cast<const char*>(data), size);
  HstParsed* parsed = Hst$ParseCString(text.c_str());
  if (parsed == nullptr) {
    if (_Hst$ErrCodeVal() == 0) __builtin_trap();
    Hst$clearerror();
    return 0;
  }
  RecordResolver resolver(fixture.record.data(), kRecordLength);
  if (Hst$AnnotateParsed(parsed, &fixture.host_fcb, &resolver) == 0) {
    const int holds = Hst$EvalS(parsed, kEvalHolds);
    const int leave_out = Hst$EvalS(parsed, kEvalLeaveOut);
    if ((holds != 0 && holds != 1) || holds + leave_out != 1) __builtin_trap();
  }
  Hst$FreeParsed(parsed);
  Hst$clearerror();
  return 0;
}
