#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "VyxUtils/Source/Logging/AbstractLoggerOutput.h"

namespace vyx {

// Writes to the process's standard output stream with colours. Colours are
// the console text attributes of the original design (1 blue, 2 green,
// 4 red, 8 intensity) rendered as ANSI escape sequences; the default colour
// resets the terminal's attributes.
class ConsoleWriter {
public:
    ConsoleWriter() = default;
    virtual ~ConsoleWriter() = default;
    virtual void SetTraceColour();      // 1: blue
    virtual void SetDebugColour();      // 2: green
    virtual void SetInfoColour();       // 15: intense white
    virtual void SetWarningColour();    // 14: yellow
    virtual void SetErrorColour();      // 12: intense red
    virtual void SetFatalColour();      // 12: intense red
    virtual void SetContextColour();    // 15: intense white
    virtual void SetHighlightColour();  // 11: cyan
    virtual void SetDimColour();        // 8: grey
    virtual void SetDefaultColour();    // 7: default
    virtual void WriteText(const char* text);
    virtual void WriteString(const std::string& text);

    // The escape sequence written for a console text attribute.
    static std::string AnsiSequence(unsigned attribute);

protected:
    void SetAttribute(unsigned attribute);
};

// The same writer without colours.
class MonoConsoleWriter : public ConsoleWriter {
public:
    void SetTraceColour() override {}
    void SetDebugColour() override {}
    void SetInfoColour() override {}
    void SetWarningColour() override {}
    void SetErrorColour() override {}
    void SetFatalColour() override {}
    void SetContextColour() override {}
    void SetHighlightColour() override {}
    void SetDimColour() override {}
    void SetDefaultColour() override {}
};

class ConsoleLoggerOutput : public AbstractLoggerOutput {
public:
    ConsoleLoggerOutput(LogLevel level, ContextFilterSet filters, bool colours);

    // The whole line, colours included, is written under the output's mutex.
    void Write(const LogEntryPtr& entry) override;
    // The console does not take raw text.
    void WriteRaw(const std::string& text) override;

private:
    std::unique_ptr<ConsoleWriter> writer_;
    std::mutex mutex_;
};

}  // namespace vyx
