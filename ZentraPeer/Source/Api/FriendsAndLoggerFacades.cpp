/*
 * Two thin facades over the shared facade context. FriendsFacade reads the persona name that the
 * context holds. LoggerFacade formats the caller's text and writes it through a logger named
 * External under the context's logger root.
 */
#include "ZentraPeer/Source/Api/FriendsAndLoggerFacades.h"

#include <cstdarg>
#include <string>

#include "VyxUtils/Source/base/StringFormat.h"
#include "Zentra/Errors.h"

namespace zentra::peer::facade {

FriendsFacade::FriendsFacade(const std::shared_ptr<FacadeContext>& context)
    : logger_("FriendsFacade", context->GetLoggerRoot()), context_(context) {}

// The returned pointer points into the string the context holds, because only a reference to it is
// taken, so it stays valid only while that string is unchanged. An empty name is read as no
// sign-in yet.
const char* FriendsFacade::GetPersonaName() {
    const std::string& name = context_->GetPersonaName();
    if (name.empty()) throw api::FacadeUnauthorizedAccessError("Not signed in");
    return name.c_str();
}

LoggerFacade::LoggerFacade(const std::shared_ptr<FacadeContext>& context)
    : logger_("External", context->GetLoggerRoot()) {}

// The caller's text is formatted once and then written as text.
#define ZENTRA_LOGGER_FACADE_LEVEL(Name, Level)        \
    void LoggerFacade::Name(const char* format, ...) { \
        if (format == nullptr) return;                 \
        std::string text;                              \
        va_list args;                                  \
        va_start(args, format);                        \
        vyx::FormatStringV(text, format, args);        \
        va_end(args);                                  \
        logger_.Log(Level, text);                      \
    }

// Each expansion defines one ILogger method. A null format logs nothing, and the formatted text
// goes to Log at the matching level.
ZENTRA_LOGGER_FACADE_LEVEL(Trace, vyx::LOG_LEVEL_TRACE)
ZENTRA_LOGGER_FACADE_LEVEL(Debug, vyx::LOG_LEVEL_DEBUG)
ZENTRA_LOGGER_FACADE_LEVEL(Info, vyx::LOG_LEVEL_INFO)
ZENTRA_LOGGER_FACADE_LEVEL(Warning, vyx::LOG_LEVEL_WARNING)
ZENTRA_LOGGER_FACADE_LEVEL(Error, vyx::LOG_LEVEL_ERROR)
ZENTRA_LOGGER_FACADE_LEVEL(Fatal, vyx::LOG_LEVEL_FATAL)

#undef ZENTRA_LOGGER_FACADE_LEVEL

}  // namespace zentra::peer::facade
