// Diagnostics of the emulator runtime: one line per message on standard
// error, or to a sink that a test installs to check what was reported.
#pragma once

#include <functional>
#include <string>

namespace emu {

// printf-style; the line is cut at 2047 characters.
void runtimeLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

using RuntimeLogSink = std::function<void(const std::string& line)>;

// Replaces the output of runtimeLog for the whole process; an empty sink
// restores standard error. Returns the previous sink.
RuntimeLogSink setRuntimeLogSink(RuntimeLogSink sink);

// A failed assertion of the runtime: logs source, line and condition, then
// ends the process the way a failed assert does.
[[noreturn]] void runtimeAssertFailed(const char* source, int line, const char* condition);

}  // namespace emu
