// The rollback log: one diagnostic function for the whole rollback session.
//
// Logging is off unless the environment variable "rollback.log" exists and
// "rollback.log.ignore" does not. The first line opens "log-<pid>.log" in the
// working folder; with "rollback.log.timestamps" every line is preceded by the
// seconds and milliseconds since the first timestamped line. Lines are flushed
// at once. Callers check enabled() cheaply: formatting costs only when on.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace online {

class RollbackLog {
public:
    // Reads a variable: true and its value when it exists.
    using EnvLookup = std::function<bool(const char* name)>;
    // Milliseconds from any fixed origin, for the timestamps.
    using MillisecondClock = std::function<uint32_t()>;

    // Reads the three variables once; the file is opened by the first line.
    RollbackLog(EnvLookup env, std::string folder, uint32_t processId, MillisecondClock clock);
    ~RollbackLog();
    RollbackLog(const RollbackLog&) = delete;
    RollbackLog& operator=(const RollbackLog&) = delete;

    // The process-wide log, configured from the real environment.
    static RollbackLog& instance();

    bool enabled() const { return enabled_; }
    void write(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void writev(const char* format, va_list args);
    // The file's path ("log-<pid>.log" in the folder).
    std::string path() const;

private:
    bool enabled_ = false;
    bool timestamps_ = false;
    std::string folder_;
    uint32_t processId_ = 0;
    MillisecondClock clock_;
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    bool openFailed_ = false;
    bool haveStart_ = false;
    uint32_t start_ = 0;
};

}  // namespace online

// Writes one line to the process-wide rollback log when it is enabled.
#define ROLLBACK_LOG(...)                                                        \
    do {                                                                         \
        ::online::RollbackLog& rollbackLog_ = ::online::RollbackLog::instance(); \
        if (rollbackLog_.enabled()) rollbackLog_.write(__VA_ARGS__);             \
    } while (0)
