#pragma once

#include <string>

#include "VyxUtils/Source/base/Errors.h"  // VYX_PRINTF_FORMAT

namespace vyx {

// The named logger of one object. The level operations take a printf-style
// format and its arguments; the formatted message holds at most 2,047
// characters. No operation stops the program: Fatal only logs at level 5.
class IContextLogger {
public:
    virtual ~IContextLogger() = default;
    virtual const std::string& GetName() const = 0;
    virtual void Trace(const char* fmt, ...) VYX_PRINTF_FORMAT(2, 3) = 0;
    virtual void Debug(const char* fmt, ...) VYX_PRINTF_FORMAT(2, 3) = 0;
    virtual void Info(const char* fmt, ...) VYX_PRINTF_FORMAT(2, 3) = 0;
    virtual void Warning(const char* fmt, ...) VYX_PRINTF_FORMAT(2, 3) = 0;
    // "Error: <error text>; <message>" at level 4.
    virtual void Error(const IError& error, const char* fmt, ...) VYX_PRINTF_FORMAT(3, 4) = 0;
    virtual void Error(const char* fmt, ...) VYX_PRINTF_FORMAT(2, 3) = 0;
    virtual void Fatal(const char* fmt, ...) VYX_PRINTF_FORMAT(2, 3) = 0;
    // Text that is not a record; a newline is added when the text lacks one.
    virtual void WriteRaw(const std::string& text) = 0;
    // "Error: <error text>; <message>" at level 5.
    virtual void Fatal(const IError& error, const char* fmt, ...) VYX_PRINTF_FORMAT(3, 4) = 0;
};

}  // namespace vyx
