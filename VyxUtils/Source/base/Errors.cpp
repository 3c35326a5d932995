/*
 * Builds the message text for every Error<I> through the bounded formatter FormatStringV.
 */
#include "VyxUtils/Source/base/Errors.h"

#include "VyxUtils/Source/base/StringFormat.h"

namespace vyx {

std::string FormatErrorMessage(const char* format, va_list args) {
    std::string message;
    FormatStringV(message, format, args);
    return message;
}

}  // namespace vyx
