// The debugger's text output channel.
//
// Stands in for OutputDebugStringA. There is no debugger to listen on Linux,
// so the channel is off unless the environment variable KV_DEBUG_OUTPUT names
// a file: each call then appends the text, as given (no line end added), to
// that file. The variable is read at every call, so it can be set or cleared
// while the process runs. Calls from several threads are serialised and each
// text lands whole. A file that cannot be opened loses the text silently, as
// a debugger channel with no listener does. The caller passes a
// zero-terminated text (null is ignored).
#pragma once

namespace platform {

inline constexpr const char* debug_output_variable = "KV_DEBUG_OUTPUT";

void output_debug_string(const char* text);

}  // namespace platform
