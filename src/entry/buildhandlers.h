// The build operations as the entry dispatches them: build_all,
// build_and_trim, build_key, build_key_with_text and build_key_with_texts,
// and continue_build. While the host asks for event-driven builds
// (state-word bit 15), a build operation does not build: it remembers
// itself in the driver state, posts the continue-build message to the
// host's active window and ends. The host then calls continue_build, which
// runs the remembered build with progress and completion events.
#pragma once

#include <span>

#include "tables/call.h"

namespace vlr::entry {

std::span<const tables::HandlerEntry> build_handlers();

}  // namespace vlr::entry
