// Log lines about bad input from the network, limited in rate: a peer that
// floods us with malformed messages must not flood the log as well. At most
// kLinesPerWindow lines per second are written; the rest are counted and the
// count is reported with the next line that passes.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/base/Time.h"

namespace zentra::peer {

class RateLimitedLog {
public:
    static constexpr std::uint32_t kLinesPerWindow = 20;

    explicit RateLimitedLog(vyx::ContextLogger& logger) : logger_(logger) {}

    void Error(const char* fmt, ...) VYX_PRINTF_FORMAT(2, 3);
    void Warning(const char* fmt, ...) VYX_PRINTF_FORMAT(2, 3);

    std::uint64_t GetSuppressedCount() const { return suppressedTotal_; }

private:
    void Write(vyx::LogLevel level, const char* fmt, va_list args);

    vyx::ContextLogger& logger_;
    vyx::TimePoint windowStart_;
    std::uint32_t linesInWindow_ = 0;
    std::uint32_t suppressedInWindow_ = 0;
    std::uint64_t suppressedTotal_ = 0;
};

}  // namespace zentra::peer
