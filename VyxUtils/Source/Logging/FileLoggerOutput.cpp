/*
 * Appends log lines to a file. Write formats a record with FormatLogLine and hands the line to
 * WriteRaw, which writes and flushes under the mutex, so each line goes out whole.
 */
#include "VyxUtils/Source/Logging/FileLoggerOutput.h"

#include "VyxUtils/Source/Logging/LogFormat.h"

namespace vyx {

FileLoggerOutput::FileLoggerOutput(LogLevel level, ContextFilterSet filters, std::string fileName,
                                   bool truncate)
    : AbstractLoggerOutput(level, std::move(filters)), fileName_(std::move(fileName)) {
    // Binary mode writes each '\n' unchanged. truncate chooses between trunc and app.
    stream_.open(fileName_,
                 std::ios::out | std::ios::binary | (truncate ? std::ios::trunc : std::ios::app));
}

void FileLoggerOutput::Write(const LogEntryPtr& entry) {
    if (!entry) return;
    WriteRaw(FormatLogLine(*entry));
}

void FileLoggerOutput::WriteRaw(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // After the stream has failed, every later write is skipped until a Reopen succeeds.
    if (!stream_) return;
    stream_.write(text.data(), static_cast<std::streamsize>(text.size()));
    stream_.flush();
}

void FileLoggerOutput::Reopen() {
    std::lock_guard<std::mutex> lock(mutex_);
    stream_.close();  // a failed close leaves the stream failed
    // A reopen always appends, whatever truncate was at construction, so earlier lines are kept.
    stream_.open(fileName_, std::ios::out | std::ios::binary | std::ios::app);
}

bool FileLoggerOutput::IsGood() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stream_.good();
}

}  // namespace vyx
