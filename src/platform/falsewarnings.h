// Brackets for code that trips a false warning of a compiler we build with,
// so that -Werror stays on everywhere else. Each names the compiler's fault;
// remove a bracket once no supported compiler has it.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
// GCC 12 at -O3 inlines std::string's replace into `"text" + string` or a
// one-character literal assigned to a string, and then warns that the copy
// may overlap itself (-Wrestrict; GCC bug 105329 and its kin).
#define VLR_BEGIN_GCC_STRING_RESTRICT \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define VLR_END_GCC_STRING_RESTRICT _Pragma("GCC diagnostic pop")
// GCC 12 at -O3 takes the destruction of an array of aggregates whose vector
// members come from brace lists for a read of uninitialized or freed memory
// (false -Wmaybe-uninitialized and -Wuse-after-free on the vectors' storage).
#define VLR_BEGIN_GCC_AGGREGATE_VECTORS                                          \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"") \
      _Pragma("GCC diagnostic ignored \"-Wuse-after-free\"")
#define VLR_END_GCC_AGGREGATE_VECTORS _Pragma("GCC diagnostic pop")
#else
#define VLR_BEGIN_GCC_STRING_RESTRICT
#define VLR_END_GCC_STRING_RESTRICT
#define VLR_BEGIN_GCC_AGGREGATE_VECTORS
#define VLR_END_GCC_AGGREGATE_VECTORS
#endif
