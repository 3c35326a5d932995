// The out-of-line members of the public interfaces and errors, so that their
// type information lives in the shared library and is exported from it once.
#include <cstdarg>

#include "VyxUtils/Source/base/StringFormat.h"
#include "Zentra/Errors.h"
#include "Zentra/IZentra.h"
#include "Zentra/Listeners.h"

namespace zentra::api {

IError::~IError() = default;
IInvalidStateError::~IInvalidStateError() = default;
IRuntimeError::~IRuntimeError() = default;
IInvalidArgumentError::~IInvalidArgumentError() = default;
IUnauthorizedAccessError::~IUnauthorizedAccessError() = default;

namespace {
// Formats into a std::string through FormatStringV so both variadic constructors share one path.
std::string FormatMessage(const char* format, va_list args) {
    std::string text;
    vyx::FormatStringV(text, format, args);
    return text;
}
}  // namespace

// The va_list is opened and closed within the constructor, and the formatted message is set before
// it returns.
FacadeInvalidStateError::FacadeInvalidStateError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    SetMessage(FormatMessage(format, args));
    va_end(args);
}
FacadeInvalidStateError::~FacadeInvalidStateError() = default;
const char* FacadeInvalidStateError::GetName() const {
    return "ZentraInvalidStateError";
}

FacadeInvalidArgumentError::FacadeInvalidArgumentError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    SetMessage(FormatMessage(format, args));
    va_end(args);
}
FacadeInvalidArgumentError::~FacadeInvalidArgumentError() = default;
const char* FacadeInvalidArgumentError::GetName() const {
    return "ZentraInvalidArgumentError";
}

// This constructor takes a ready message and passes empty details to Error.
FacadeUnauthorizedAccessError::FacadeUnauthorizedAccessError(const std::string& message)
    : Error(message, std::string()) {}
FacadeUnauthorizedAccessError::~FacadeUnauthorizedAccessError() = default;
const char* FacadeUnauthorizedAccessError::GetName() const {
    return "ZentraUnauthorizedAccessError";
}

// A default runtime error is created with no message text given.
FacadeRuntimeError::FacadeRuntimeError() = default;
FacadeRuntimeError::FacadeRuntimeError(const std::string& message)
    : Error(message, std::string()) {}
// The only constructor here that passes both a message and details to Error.
FacadeRuntimeError::FacadeRuntimeError(const std::string& message, const std::string& details)
    : Error(message, details) {}
FacadeRuntimeError::~FacadeRuntimeError() = default;
const char* FacadeRuntimeError::GetName() const {
    return "ZentraRuntimeError";
}

IZentraListener::~IZentraListener() = default;
IUser::~IUser() = default;
IMatchmaking::~IMatchmaking() = default;
INetworking::~INetworking() = default;
IFriends::~IFriends() = default;
IListenerRegistrar::~IListenerRegistrar() = default;
ILogger::~ILogger() = default;
IStats::~IStats() = default;

// The copy constructor and assignment are defaulted here as well, out of line like the
// destructors.
IZentra::IZentra() = default;
IZentra::IZentra(const IZentra&) = default;
IZentra::~IZentra() = default;
IZentra& IZentra::operator=(const IZentra&) = default;

}  // namespace zentra::api
