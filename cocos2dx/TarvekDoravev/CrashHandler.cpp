/*
 * Writes a crash report from inside a signal handler using only raw system calls.
 * installCrashHandler copies the report path into a fixed buffer, calls backtrace once ahead of
 * time and installs onSignal for the fatal signals. onSignal writes the report file and a stderr
 * line once per process. It then restores the default action and raises the signal again, so the
 * process ends the usual way.
 */
#include "cocos2dx/TarvekDoravev/CrashHandler.h"

#include <atomic>
#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace app {

namespace {

// Holds at most 4095 characters; the last byte keeps its initial zero, so the path stays
// terminated even when truncated.
char reportPath[4096] = {};
// exchange lets only the first signal write the report, even if another thread faults or a second
// fault arrives.
std::atomic<bool> handled{false};

void writeText(int fd, const char* text) {
    ssize_t left = static_cast<ssize_t>(std::strlen(text));
    while (left > 0) {
        const ssize_t n = ::write(fd, text, static_cast<size_t>(left));
        // Gives up on an error or a zero-length write instead of retrying.
        if (n <= 0) return;
        text += n;
        left -= n;
    }
}

// Converts without any formatting library: digits are built least significant first and then
// reversed, so -6 is stored as "6-" and written as "-6".
void writeNumber(int fd, long value) {
    char digits[24];
    int i = 0;
    const bool negative = value < 0;
    unsigned long v =
        negative ? static_cast<unsigned long>(-value) : static_cast<unsigned long>(value);
    do {
        digits[i++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && i < 22);
    if (negative) digits[i++] = '-';
    char out[24];
    for (int k = 0; k < i; ++k) out[k] = digits[i - 1 - k];
    out[i] = '\0';
    writeText(fd, out);
}

// Only async-signal-safe calls: open, write, backtrace (preloaded below) and
// backtrace_symbols_fd, which writes names and addresses without allocating.
void onSignal(int signal) {
    if (!handled.exchange(true)) {
        const int fd = ::open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeText(fd, "An unknown exception has occurred.\nSignal: ");
            writeNumber(fd, signal);
            writeText(fd, " (");
            writeText(fd, sigabbrev_np(signal) != nullptr ? sigabbrev_np(signal) : "?");
            writeText(fd, ")\nBacktrace:\n");
            void* frames[64];
            const int count = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, count, fd);
            ::close(fd);
        }
        writeText(STDERR_FILENO, "An unknown exception has occurred. Crash report: ");
        writeText(STDERR_FILENO, reportPath);
        writeText(STDERR_FILENO, "\n");
    }
    // The default action follows (the handler was installed one-shot).
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

int testCrashSignal() {
    return SIGUSR2;
}

void installCrashHandler(const std::string& path, bool testSignal) {
    std::strncpy(reportPath, path.c_str(), sizeof reportPath - 1);
    // backtrace loads libgcc on first use; do it now, outside any handler.
    void* warm[1];
    (void)::backtrace(warm, 1);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action after the first delivery, and SA_NODEFER lets the
    // re-raise inside the handler arrive at once.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(s, &action, nullptr);
    if (testSignal) ::sigaction(SIGUSR2, &action, nullptr);
}

}  // namespace app
