#include "filter/expressions.h"

#include <cstring>
#include <new>

#include "host/alloc.h"
#include "host/errorstate.h"
#include "filter/filter_binding.h"
#include "filter/filter_eval.h"
#include "filter/filter_parser.h"

struct HstParsed {
  filter::FilterTree tree;
  filter::FilterBinding binding;
  filter::FieldResolver* resolver = nullptr;  // of the binding; nullptr until annotated
};

namespace {

thread_local filter::FilterError last_error;

int report(filter::FilterError error) {
  const int number = host::to_int(error.host_error());
  last_error = std::move(error);
  Hst$seterror(number);
  return number;
}

// When even the account of a failure cannot be made.
int report_out_of_memory() noexcept {
  last_error.fault = filter::FilterFault::kOutOfMemory;
  last_error.position = 0;
  last_error.message.clear();
  Hst$seterror(host::to_int(host::HostError::kOutOfMemory));
  return host::to_int(host::HostError::kOutOfMemory);
}

}  // namespace

HstParsed* Hst$ParseCString(const char* text) try {
  if (text == nullptr) {
    report(filter::filter_error(filter::FilterFault::kSyntax, 0, "no filter text"));
    return nullptr;
  }
  void* memory = host::allocate(sizeof(HstParsed));
  if (memory == nullptr) {
    report(filter::filter_error(filter::FilterFault::kOutOfMemory, 0, "out of memory parsing the filter"));
    return nullptr;
  }
  auto* parsed = new (memory) HstParsed;
  // One byte past the limit is enough to know the text is too long.
  const std::size_t length = strnlen(text, filter::kMaxFilterLength + 1);
  if (auto error = filter::parse_filter(std::string_view(text, length), parsed->tree)) {
    Hst$FreeParsed(parsed);
    report(std::move(*error));
    return nullptr;
  }
  return parsed;
} catch (const std::bad_alloc&) {
  report_out_of_memory();
  return nullptr;
}

int Hst$AnnotateParsed(HstParsed* parsed, const HostFCB* file, filter::FieldResolver* resolver) try {
  if (parsed == nullptr || file == nullptr || resolver == nullptr) {
    return report(filter::filter_error(filter::FilterFault::kNotAnnotated, 0,
                                     "annotation needs an expression, a file and a resolver"));
  }
  if (parsed->resolver != nullptr) filter::release_binding(parsed->binding, *parsed->resolver);
  parsed->resolver = nullptr;
  if (auto error = filter::bind_filter(parsed->tree, *file, *resolver, parsed->binding)) {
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
      report(filter::filter_error(filter::FilterFault::kNotAnnotated, 0,
                                "evaluation needs an annotated expression and a known question"));
    } catch (const std::bad_alloc&) {
      report_out_of_memory();
    }
    return -1;
  }
  const bool holds = filter::filter_holds(parsed->tree, parsed->binding);
  return (question == kEvalLeaveOut ? !holds : holds) ? 1 : 0;
}

void Hst$FreeParsed(HstParsed* parsed) {
  if (parsed == nullptr) return;
  if (parsed->resolver != nullptr) filter::release_binding(parsed->binding, *parsed->resolver);
  parsed->~HstParsed();
  host::release(parsed);
}

namespace filter {

const FilterError& last_filter_error() { return last_error; }

}  // namespace filter
