/*
 * Formats the messages of one named logger and passes them to its root, which the logger registers
 * with on construction and leaves on destruction. Every level method goes through LogV or
 * LogErrorV, and both skip formatting when the root reports that the level is disabled. The error
 * form puts the error's text in front of the message and truncates the combined text.
 */
#include "VyxUtils/Source/Logging/ContextLogger.h"

#include "VyxUtils/Source/base/Errors.h"
#include "VyxUtils/Source/base/StringFormat.h"

namespace vyx {

ContextLogger::ContextLogger(std::string name, std::shared_ptr<ILoggerRoot> root)
    : name_(std::move(name)), root_(std::move(root)) {
    // Registering here puts the logger in the core's set before any of its messages are logged.
    root_->Register(this);
}

ContextLogger::~ContextLogger() {
    // Leave the core's registered set before the root (and maybe the core) goes.
    root_->Unregister(this);
    root_.reset();
}

void ContextLogger::LogV(LogLevel level, const char* fmt, va_list args) {
    // Nothing is formatted for a level that no output takes.
    if (!root_->IsLevelEnabled(level)) return;
    std::string message;
    FormatStringV(message, fmt, args);
    // The logger passes itself as the source, so that each output can test it with Accepts against
    // its filters.
    root_->Log(this, level, name_, message);
}

void ContextLogger::LogErrorV(LogLevel level, const IError& error, const char* fmt, va_list args) {
    if (!root_->IsLevelEnabled(level)) return;
    std::string message;
    FormatStringV(message, fmt, args);
    // The error's text is taken as it is: a "%" in it is not a conversion.
    std::string text = "Error: ";
    text += error.ToString(false);
    text += "; ";
    text += message;
    // The cut applies to the combined text, so a long error text can push the message out
    // entirely.
    if (text.size() > kMaxFormattedLength) text.resize(kMaxFormattedLength);
    root_->Log(this, level, name_, text);
}

void ContextLogger::Log(LogLevel level, const std::string& message) {
    root_->Log(this, level, name_, message);
}

// Each generated method wraps its variadic arguments in a va_list and forwards them to LogV.
// va_end runs only after LogV returns, because the list is consumed inside it.
#define VYX_CONTEXT_LOGGER_LEVEL(Method, Level)        \
    void ContextLogger::Method(const char* fmt, ...) { \
        va_list args;                                  \
        va_start(args, fmt);                           \
        LogV(Level, fmt, args);                        \
        va_end(args);                                  \
    }

VYX_CONTEXT_LOGGER_LEVEL(Trace, LOG_LEVEL_TRACE)
VYX_CONTEXT_LOGGER_LEVEL(Debug, LOG_LEVEL_DEBUG)
VYX_CONTEXT_LOGGER_LEVEL(Info, LOG_LEVEL_INFO)
VYX_CONTEXT_LOGGER_LEVEL(Warning, LOG_LEVEL_WARNING)
VYX_CONTEXT_LOGGER_LEVEL(Error, LOG_LEVEL_ERROR)
VYX_CONTEXT_LOGGER_LEVEL(Fatal, LOG_LEVEL_FATAL)

#undef VYX_CONTEXT_LOGGER_LEVEL

void ContextLogger::Error(const IError& error, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    LogErrorV(LOG_LEVEL_ERROR, error, fmt, args);
    va_end(args);
}

void ContextLogger::Fatal(const IError& error, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    LogErrorV(LOG_LEVEL_FATAL, error, fmt, args);
    va_end(args);
}

void ContextLogger::WriteRaw(const std::string& text) {
    // Empty text writes nothing, not even a newline. Text without a final newline gets one in a
    // second, separate write: "abc" goes out as "abc" and then "\n". Raw text is not checked
    // against any level.
    if (text.empty()) return;
    root_->WriteRaw(this, text);
    if (text.back() != '\n') root_->WriteRaw(this, "\n");
}

}  // namespace vyx
