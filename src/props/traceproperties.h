// The file properties of tracing: the trace file and its switch (29443),
// the detail level (29481), and a text a program appends to the trace file
// (29442). The settings live in the head of the Drv_FCB, where the host's
// tracing service reads them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/driverblocks.h"

namespace vlr::props {

constexpr int kTraceAppendProperty = 29442;
constexpr int kTraceFileProperty = 29443;
constexpr int kTraceLevelProperty = 29481;

// 29443: the trace file's name while tracing is on, else empty; 29481: the
// detail level. nullopt for any other number.
std::optional<std::string> read_trace_property(const host::OpenTable& table, int number);

// Answers whether the number is one of tracing's. A trace file that cannot
// be opened or written loses the text; the setting itself never fails.
bool set_trace_property(host::OpenTable& table, int number, std::string_view value);

// Closes and forgets the trace file the host opened for the file, if any.
void close_trace_file(host::OpenTable& table);

}  // namespace vlr::props
