#pragma once

#include <fstream>
#include <mutex>
#include <string>

#include "VyxUtils/Source/Logging/AbstractLoggerOutput.h"

namespace vyx {

// Writes log lines to a file, opened at construction (truncated or appended
// to). A file that cannot be opened or written leaves the stream failed and
// later writes have no effect.
class FileLoggerOutput : public AbstractLoggerOutput {
public:
    FileLoggerOutput(LogLevel level, ContextFilterSet filters, std::string fileName, bool truncate);

    void Write(const LogEntryPtr& entry) override;
    void WriteRaw(const std::string& text) override;
    // Closes the file and opens it again for appending.
    void Reopen();

    const std::string& GetFileName() const { return fileName_; }
    // Whether the stream is usable (not in its failed state).
    bool IsGood();

private:
    std::ofstream stream_;
    std::string fileName_;
    std::mutex mutex_;
};

}  // namespace vyx
