#include "cocos2dx/common/shell/GameLog.h"

#include <cstdio>
#include <mutex>

namespace shell {
namespace {

struct Log {
    std::mutex mutex;
    std::FILE* file = nullptr;
    std::size_t written = 0;
    bool full = false;
};

// Never destroyed: threads that outlive the main routine (the emulator
// thread is never joined) may still log at exit.
Log& log() {
    static Log* instance = new Log();
    return *instance;
}

// Appends the line to the file; false when there is no file.
bool toFile(Log& l, const std::string& line) {
    if (l.file == nullptr) return false;
    if (l.full) return true;
    if (l.written + line.size() + 1 > kMaxLogBytes) {
        std::fputs("(the log is full: later lines are not kept)\n", l.file);
        l.full = true;
    } else {
        std::fputs(line.c_str(), l.file);
        std::fputc('\n', l.file);
        l.written += line.size() + 1;
    }
    std::fflush(l.file);
    return true;
}

}  // namespace

bool openGameLog(const std::string& path) {
    Log& l = log();
    std::lock_guard lock(l.mutex);
    if (l.file != nullptr) std::fclose(l.file);
    l.file = std::fopen(path.c_str(), "w");
    l.written = 0;
    l.full = false;
    return l.file != nullptr;
}

void closeGameLog() {
    Log& l = log();
    std::lock_guard lock(l.mutex);
    if (l.file != nullptr) std::fclose(l.file);
    l.file = nullptr;
}

void logNotice(const std::string& line) {
    Log& l = log();
    std::lock_guard lock(l.mutex);
    if (!toFile(l, line)) std::fprintf(stderr, "%s\n", line.c_str());
}

void logWarning(const std::string& line) {
    Log& l = log();
    std::lock_guard lock(l.mutex);
    toFile(l, line);
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace shell
