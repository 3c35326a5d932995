/*
 * Passes Error and Warning lines to the wrapped logger at most kLinesPerWindow times per
 * one-second window. Lines over that limit are counted per window and in the running total that
 * GetSuppressedCount returns.
 */
#include "ZentraPeer/Source/P2P/RateLimitedLog.h"

#include "VyxUtils/Source/base/StringFormat.h"

namespace zentra::peer {

void RateLimitedLog::Error(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    Write(vyx::LOG_LEVEL_ERROR, fmt, args);
    va_end(args);
}

void RateLimitedLog::Warning(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    Write(vyx::LOG_LEVEL_WARNING, fmt, args);
    va_end(args);
}

void RateLimitedLog::Write(vyx::LogLevel level, const char* fmt, va_list args) {
    const vyx::TimePoint now = vyx::TimeProvider::GetInstance()->GetTime();
    // A new window opens on the first line, once a second has passed, or when the clock has gone
    // backwards. For example, 25 calls within one second write 20 lines, and the first call after
    // that second logs that 5 lines were suppressed before writing its own.
    if (!windowStart_.IsSet() || now < windowStart_ ||
        now >= windowStart_ + vyx::TimeInterval::FromSeconds(1)) {
        if (suppressedInWindow_ > 0) {
            logger_.Log(level,
                        vyx::FormatString("%u similar lines were suppressed", suppressedInWindow_));
        }
        windowStart_ = now;
        linesInWindow_ = 0;
        suppressedInWindow_ = 0;
    }
    if (linesInWindow_ >= kLinesPerWindow) {
        ++suppressedInWindow_;
        ++suppressedTotal_;
        return;
    }
    ++linesInWindow_;
    std::string text;
    vyx::FormatStringV(text, fmt, args);
    logger_.Log(level, text);
}

}  // namespace zentra::peer
