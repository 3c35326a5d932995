#pragma once

#include <cstdarg>
#include <memory>
#include <string>

#include "VyxUtils/Source/Logging/IContextLogger.h"
#include "VyxUtils/Source/Logging/ILoggerRoot.h"
#include "VyxUtils/Source/Logging/LogLevel.h"

namespace vyx {

// A logger named after its owner (normally the owner's class name). It is
// registered with its root's core from construction to destruction.
class ContextLogger : public IContextLogger {
public:
    ContextLogger(std::string name, std::shared_ptr<ILoggerRoot> root);
    ~ContextLogger() override;

    ContextLogger(const ContextLogger&) = delete;
    ContextLogger& operator=(const ContextLogger&) = delete;

    const std::string& GetName() const override { return name_; }
    void Trace(const char* fmt, ...) override VYX_PRINTF_FORMAT(2, 3);
    void Debug(const char* fmt, ...) override VYX_PRINTF_FORMAT(2, 3);
    void Info(const char* fmt, ...) override VYX_PRINTF_FORMAT(2, 3);
    void Warning(const char* fmt, ...) override VYX_PRINTF_FORMAT(2, 3);
    void Error(const IError& error, const char* fmt, ...) override VYX_PRINTF_FORMAT(3, 4);
    void Error(const char* fmt, ...) override VYX_PRINTF_FORMAT(2, 3);
    void Fatal(const char* fmt, ...) override VYX_PRINTF_FORMAT(2, 3);
    void WriteRaw(const std::string& text) override;
    void Fatal(const IError& error, const char* fmt, ...) override VYX_PRINTF_FORMAT(3, 4);

    // Writes an already formatted text at the given level.
    void Log(LogLevel level, const std::string& message);

    // The root, so that an owner can build loggers for the objects it creates.
    const std::shared_ptr<ILoggerRoot>& GetLoggerRoot() const { return root_; }

private:
    void LogV(LogLevel level, const char* fmt, va_list args);
    void LogErrorV(LogLevel level, const IError& error, const char* fmt, va_list args);

    std::string name_;
    std::shared_ptr<ILoggerRoot> root_;
};

}  // namespace vyx
