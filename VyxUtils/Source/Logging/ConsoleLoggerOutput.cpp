/*
 * Writes each record as one coloured line on standard output. The colour setters turn console
 * attribute bits into ANSI codes through AnsiSequence. The monochrome writer overrides those
 * setters to do nothing, so Write produces the same text either way. Write holds the output's
 * mutex for the whole line, chooses highlight colours for contexts that contain "Test" and level
 * colours otherwise, and flushes at the end.
 */
#include "VyxUtils/Source/Logging/ConsoleLoggerOutput.h"

#include <iostream>

namespace vyx {

namespace {

// The bits are combined with OR. The default, 7, is red, green and blue together.
constexpr unsigned ATTR_BLUE = 1;
constexpr unsigned ATTR_GREEN = 2;
constexpr unsigned ATTR_RED = 4;
constexpr unsigned ATTR_INTENSE = 8;
constexpr unsigned ATTR_DEFAULT = ATTR_RED | ATTR_GREEN | ATTR_BLUE;

}  // namespace

std::string ConsoleWriter::AnsiSequence(unsigned attribute) {
    // The console's default (light grey) is the terminal's own default colour.
    if (attribute == ATTR_DEFAULT) return "\033[0m";
    // Only the exact value 7 resets. Bit 8 selects the bright range starting at 90, otherwise the
    // range starts at 30; red adds 1, green 2 and blue 4. The warning attribute 8|4|2 gives 90+1+2
    // = 93, and 15 gives 97.
    unsigned code = (attribute & ATTR_INTENSE) ? 90 : 30;
    if (attribute & ATTR_RED) code += 1;
    if (attribute & ATTR_GREEN) code += 2;
    if (attribute & ATTR_BLUE) code += 4;
    return "\033[" + std::to_string(code) + "m";
}

void ConsoleWriter::SetAttribute(unsigned attribute) {
    std::cout << AnsiSequence(attribute);
}

void ConsoleWriter::SetTraceColour() {
    SetAttribute(ATTR_BLUE);
}
void ConsoleWriter::SetDebugColour() {
    SetAttribute(ATTR_GREEN);
}
void ConsoleWriter::SetInfoColour() {
    SetAttribute(ATTR_INTENSE | ATTR_DEFAULT);
}
void ConsoleWriter::SetWarningColour() {
    SetAttribute(ATTR_INTENSE | ATTR_RED | ATTR_GREEN);
}
void ConsoleWriter::SetErrorColour() {
    SetAttribute(ATTR_INTENSE | ATTR_RED);
}
void ConsoleWriter::SetFatalColour() {
    SetAttribute(ATTR_INTENSE | ATTR_RED);
}
void ConsoleWriter::SetContextColour() {
    SetAttribute(ATTR_INTENSE | ATTR_DEFAULT);
}
void ConsoleWriter::SetHighlightColour() {
    SetAttribute(ATTR_INTENSE | ATTR_GREEN | ATTR_BLUE);
}
void ConsoleWriter::SetDimColour() {
    SetAttribute(ATTR_INTENSE);
}
void ConsoleWriter::SetDefaultColour() {
    SetAttribute(ATTR_DEFAULT);
}
void ConsoleWriter::WriteText(const char* text) {
    std::cout << text;
}
void ConsoleWriter::WriteString(const std::string& text) {
    std::cout << text;
}

// With colours false, MonoConsoleWriter is chosen. Its setters write nothing, so only the plain
// text reaches the console.
ConsoleLoggerOutput::ConsoleLoggerOutput(LogLevel level, ContextFilterSet filters, bool colours)
    : AbstractLoggerOutput(level, std::move(filters)),
      writer_(colours ? std::make_unique<ConsoleWriter>() : std::make_unique<MonoConsoleWriter>()) {
}

void ConsoleLoggerOutput::Write(const LogEntryPtr& entry) {
    if (!entry) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ConsoleWriter& w = *writer_;
    // Any context containing "Test" is highlighted: the time, the context and the message take the
    // highlight colour in place of dim, context and default.
    const bool highlighted = entry->context.find("Test") != std::string::npos;

    if (highlighted)
        w.SetHighlightColour();
    else
        w.SetDimColour();
    w.WriteString(entry->time);
    w.WriteText(" ");
    w.WriteString(entry->instanceId);
    w.WriteText(" ");
    w.WriteString(entry->rootName);
    w.WriteText(": ");
    // Only the level name takes the level's colour; the separator after it goes back to dim.
    switch (entry->level) {
        case LOG_LEVEL_TRACE:
            w.SetTraceColour();
            break;
        case LOG_LEVEL_DEBUG:
            w.SetDebugColour();
            break;
        case LOG_LEVEL_INFO:
            w.SetInfoColour();
            break;
        case LOG_LEVEL_WARNING:
            w.SetWarningColour();
            break;
        case LOG_LEVEL_ERROR:
            w.SetErrorColour();
            break;
        case LOG_LEVEL_FATAL:
            w.SetFatalColour();
            break;
        default:
            break;  // other levels keep the colour in effect
    }
    w.WriteText(GetLevelName(*entry));
    w.SetDimColour();
    w.WriteText(" [");
    if (highlighted)
        w.SetHighlightColour();
    else
        w.SetContextColour();
    w.WriteString(entry->context);
    w.SetDimColour();
    w.WriteText("] ");
    if (highlighted)
        w.SetHighlightColour();
    else
        w.SetDefaultColour();
    w.WriteString(entry->message);
    // A highlighted line is reset to the default colour before its newline. An unhighlighted line
    // is already at the default after the message.
    if (highlighted) w.SetDefaultColour();
    w.WriteText("\n");
    // The flush after each line makes each record appear at once, even when standard output is
    // buffered.
    std::cout.flush();
}

void ConsoleLoggerOutput::WriteRaw(const std::string&) {}

}  // namespace vyx
