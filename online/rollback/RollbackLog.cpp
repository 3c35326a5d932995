/*
 * Writes the opt-in diagnostic log. The constructor reads its switches through an injected lookup,
 * and instance binds it to the real environment, process id and steady clock. writev opens the
 * file on the first line and appends under a mutex.
 */
#include "online/rollback/RollbackLog.h"

#include <chrono>
#include <cstdlib>

#include <unistd.h>

namespace online {

RollbackLog::RollbackLog(EnvLookup env, std::string folder, uint32_t processId,
                         MillisecondClock clock)
    : folder_(std::move(folder)), processId_(processId), clock_(std::move(clock)) {
    // Only whether a variable exists matters; the ignore variable overrides the enabling one.
    enabled_ = env("rollback.log") && !env("rollback.log.ignore");
    timestamps_ = env("rollback.log.timestamps");
}

RollbackLog::~RollbackLog() {
    if (file_) std::fclose(file_);
}

RollbackLog& RollbackLog::instance() {
    static RollbackLog log(
        [](const char* name) { return std::getenv(name) != nullptr; }, ".",
        static_cast<uint32_t>(::getpid()),
        [] {
            using namespace std::chrono;
            return static_cast<uint32_t>(
                duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
        });
    return log;
}

std::string RollbackLog::path() const {
    return folder_ + "/log-" + std::to_string(processId_) + ".log";
}

void RollbackLog::write(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writev(format, args);
    va_end(args);
}

void RollbackLog::writev(const char* format, va_list args) {
    // Checked before locking, so a disabled log costs no lock.
    if (!enabled_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_) {
        // One attempt only: a folder that cannot be written must not cost a
        // failed open per line.
        if (openFailed_) return;
        // Mode "w" empties any earlier file with the same process id.
        file_ = std::fopen(path().c_str(), "w");
        if (!file_) {
            openFailed_ = true;
            return;
        }
    }
    if (timestamps_) {
        const uint32_t now = clock_();
        if (!haveStart_) {
            haveStart_ = true;
            start_ = now;
        }
        // Unsigned subtraction stays right across a wrap of the 32-bit clock; 65432 elapsed prints
        // "65.432 : ".
        const uint32_t elapsed = now - start_;
        std::fprintf(file_, "%d.%03d : ", static_cast<int>(elapsed / 1000),
                     static_cast<int>(elapsed % 1000));
    }
    std::vfprintf(file_, format, args);
    // Each line is flushed so the file holds everything written if the process dies.
    std::fflush(file_);
}

}  // namespace online
