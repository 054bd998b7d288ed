// Feeds arbitrary text to the schema reader, as `vlr create --schema` and
// Schema::from_json take it from outside. Any input must give either a
// SchemaError or a schema that validates and whose JSON reads back as
// itself: never a crash, a hang, a leak or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vellanor/schema.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vlr::Schema schema;
  try {
    schema = vlr::Schema::from_json(text);
  } catch (const vlr::SchemaError&) {
    return 0;
  }
  schema.validate();
  (void)schema.length();
  // The JSON written is the schema's one form: read back, it is written
  // the same (a size given as the type's own reads back as 0, which means
  // the same).
  const std::string json = schema.to_json();
  const std::string again = vlr::Schema::from_json(json).to_json();
  if (again != json) {
    std::fprintf(stderr, "read back otherwise:\n%s\n%s\n", json.c_str(), again.c_str());
    std::abort();
  }
  return 0;
}
