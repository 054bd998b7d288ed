// The expression services of the filter language: a filter text is parsed
// once, annotated against a declared file (its labels resolved to field
// references that the caller's resolver accepts), evaluated for each record
// placed in the file's record buffer, and freed. The language is described
// in docs/host.md.
//
// Failures leave the host error in the host's error state (Hst$seterror) and
// the full account, with the position in the text, in
// filter::last_filter_error(). No service throws.
#pragma once

#include <cstdint>

#include "host/blocks.h"
#include "filter/field_reference.h"
#include "filter/filter_error.h"

// A parsed expression: a handle the caller keeps until Hst$FreeParsed.
struct HstParsed;

// The questions Hst$EvalS answers.
constexpr int kEvalHolds = 0;    // 1 when the filter holds for the record
constexpr int kEvalLeaveOut = 1;  // 1 when the record is to be left out: the filter does not hold

// Parses a zero-terminated filter text. nullptr on failure: 76 for text that
// is not a filter (a syntax error, too long, nested too deep), 8 for memory.
HstParsed* Hst$ParseCString(const char* text);

// Resolves the expression's field references against the file's record
// layout and record buffer, asking resolver to accept each one, and checks
// the types of the whole expression. Answers 0 or the host error: 76 for a
// label that names no field (or more than one), wrong subscripts or mixed
// types; 79 for a field of a type without a value; 75 for a field that does
// not lie inside the record buffer; 8 for memory. Annotating again first
// releases the references of the earlier annotation. resolver must outlive
// the expression's annotation (until Hst$FreeParsed or the next annotation).
int Hst$AnnotateParsed(HstParsed* parsed, const HostFCB* file, filter::FieldResolver* resolver);

// Evaluates the annotated expression against the record now in the buffer
// and answers the question (kEvalHolds or kEvalLeaveOut) with 1 or 0. An
// expression that is not annotated, or another question, answers -1 with
// host error 80. Evaluation changes nothing, the error state included.
int Hst$EvalS(const HstParsed* parsed, int question);

// Releases the field references through their resolver and frees the
// expression; nullptr is allowed.
void Hst$FreeParsed(HstParsed* parsed);

namespace filter {

// The last failure of an expression service on this thread.
const FilterError& last_filter_error();

}  // namespace filter
