/*
 * Formats runtime messages and sends each line, under one mutex, to the installed sink or to
 * standard error.
 */
#include "Emulator/runtime/RuntimeLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace emu {

namespace {
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
RuntimeLogSink& sinkSlot() {
    static RuntimeLogSink sink;
    return sink;
}
}  // namespace

void runtimeLog(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    // vsnprintf always terminates the buffer, so a longer message loses its tail instead of
    // overflowing.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(sinkMutex());
    // The sink runs while the mutex is held, so it must not call runtimeLog or setRuntimeLogSink
    // itself.
    if (sinkSlot()) {
        sinkSlot()(text);
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
}

RuntimeLogSink setRuntimeLogSink(RuntimeLogSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    RuntimeLogSink previous = std::move(sinkSlot());
    sinkSlot() = std::move(sink);
    return previous;
}

void runtimeAssertFailed(const char* source, int line, const char* condition) {
    // This goes straight to standard error, bypassing any sink, and is flushed before abort.
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, source, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace emu
