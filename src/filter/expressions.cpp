#include "host/expressions.h"

#include <cstring>
#include <new>

#include "host/alloc.h"
#include "host/errorstate.h"
#include "host/filter_binding.h"
#include "host/filter_eval.h"
#include "host/filter_parser.h"

struct HstParsed {
  host::FilterTree tree;
  host::FilterBinding binding;
  host::FieldResolver* resolver = nullptr;  // of the binding; nullptr until annotated
};

namespace {

thread_local host::FilterError last_error;

int report(host::FilterError error) {
  const int number = host::to_int(error.host_error());
  last_error = std::move(error);
  Hst$seterror(number);
  return number;
}

// When even the account of a failure cannot be made.
int report_out_of_memory() noexcept {
  last_error.fault = host::FilterFault::kOutOfMemory;
  last_error.position = 0;
  last_error.message.clear();
  Hst$seterror(host::to_int(host::HostError::kOutOfMemory));
  return host::to_int(host::HostError::kOutOfMemory);
}

}  // namespace

HstParsed* Hst$ParseCString(const char* text) try {
  if (text == nullptr) {
    report(host::filter_error(host::FilterFault::kSyntax, 0, "no filter text"));
    return nullptr;
  }
  void* memory = host::allocate(sizeof(HstParsed));
  if (memory == nullptr) {
    report(host::filter_error(host::FilterFault::kOutOfMemory, 0, "out of memory parsing the filter"));
    return nullptr;
  }
  auto* parsed = new (memory) HstParsed;
  // One byte past the limit is enough to know the text is too long.
  const std::size_t length = strnlen(text, host::kMaxFilterLength + 1);
  if (auto error = host::parse_filter(std::string_view(text, length), parsed->tree)) {
    Hst$FreeParsed(parsed);
    report(std::move(*error));
    return nullptr;
  }
  return parsed;
} catch (const std::bad_alloc&) {
  report_out_of_memory();
  return nullptr;
}

int Hst$AnnotateParsed(HstParsed* parsed, const HostFCB* file, host::FieldResolver* resolver) try {
  if (parsed == nullptr || file == nullptr || resolver == nullptr) {
    return report(host::filter_error(host::FilterFault::kNotAnnotated, 0,
                                     "annotation needs an expression, a file and a resolver"));
  }
  if (parsed->resolver != nullptr) host::release_binding(parsed->binding, *parsed->resolver);
  parsed->resolver = nullptr;
  if (auto error = host::bind_filter(parsed->tree, *file, *resolver, parsed->binding)) {
    return report(std::move(*error));
  }
  parsed->resolver = resolver;
  return 0;
} catch (const std::bad_alloc&) {
  return report_out_of_memory();
}

int Hst$EvalS(const HstParsed* parsed, int question) {
  if (parsed == nullptr || parsed->resolver == nullptr || (question != kEvalHolds && question != kEvalLeaveOut)) {
    try {
      report(host::filter_error(host::FilterFault::kNotAnnotated, 0,
                                "evaluation needs an annotated expression and a known question"));
    } catch (const std::bad_alloc&) {
      report_out_of_memory();
    }
    return -1;
  }
  const bool holds = host::filter_holds(parsed->tree, parsed->binding);
  return (question == kEvalLeaveOut ? !holds : holds) ? 1 : 0;
}

void Hst$FreeParsed(HstParsed* parsed) {
  if (parsed == nullptr) return;
  if (parsed->resolver != nullptr) host::release_binding(parsed->binding, *parsed->resolver);
  parsed->~HstParsed();
  host::release(parsed);
}

namespace host {

const FilterError& last_filter_error() { return last_error; }

}  // namespace host
