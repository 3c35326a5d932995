// The peer library's error family. Programming errors and broken
// preconditions are thrown by value and caught by reference to IError (the
// whole family) or to one kind interface.
#pragma once

#include <cstdarg>
#include <string>

#if defined(__GNUC__)
#define VYX_PRINTF_FORMAT(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
#else
#define VYX_PRINTF_FORMAT(fmtIndex, firstArg)
#endif

namespace vyx {

class IError {
public:
    virtual ~IError() = default;
    // The type name; lives as long as the program.
    virtual const char* GetName() const = 0;
    // The message, owned by the error.
    virtual const char* GetMsg() const = 0;
    // Name, then ": " and the message when there is one, then "; " and the
    // details when asked for and present.
    virtual std::string ToString(bool includeDetails) const = 0;
};

class IRuntimeError : public IError {};
class IInvalidArgumentError : public IError {};
class IInvalidStateError : public IError {};
class INotImplementedError : public IError {};
class IUnauthorizedAccessError : public IError {};
class IRakPeerError : public IError {};

// Tag selecting the constructor that takes a ready va_list.
struct VaListTag {};

// Message builder shared by every Error<I>; formats through FormatStringV.
std::string FormatErrorMessage(const char* format, va_list args);

template <class I>
class Error : public I {
public:
    Error() = default;
    Error(const Error& other) = default;
    Error& operator=(const Error& other) = default;

    // printf-style message, at most 2,047 characters.
    explicit Error(const char* format, ...) VYX_PRINTF_FORMAT(2, 3) {
        va_list args;
        va_start(args, format);
        message_ = FormatErrorMessage(format, args);
        va_end(args);
    }

    Error(VaListTag, const char* format, va_list args)
        : message_(FormatErrorMessage(format, args)) {}

    const char* GetName() const override { return "Error"; }
    const char* GetMsg() const override { return message_.c_str(); }

    std::string ToString(bool includeDetails) const override {
        std::string text = this->GetName();
        if (!message_.empty()) {
            text += ": ";
            text += message_;
        }
        if (includeDetails && !details_.empty()) {
            text += "; ";
            text += details_;
        }
        return text;
    }

    const std::string& GetDetails() const { return details_; }

protected:
    void SetMessage(const std::string& message) { message_ = message; }
    void SetDetails(const std::string& details) { details_ = details; }

private:
    std::string message_;
    std::string details_;
};

#define VYX_DECLARE_ERROR_CLASS(Name, Interface)                         \
    class Name : public Error<Interface> {                               \
    public:                                                              \
        Name() = default;                                                \
        Name(const Name& other) = default;                               \
        Name& operator=(const Name& other) = default;                    \
        explicit Name(const char* format, ...) VYX_PRINTF_FORMAT(2, 3) { \
            va_list args;                                                \
            va_start(args, format);                                      \
            SetMessage(FormatErrorMessage(format, args));                \
            va_end(args);                                                \
        }                                                                \
        Name(VaListTag tag, const char* format, va_list args)            \
            : Error<Interface>(tag, format, args) {}                     \
        const char* GetName() const override { return #Name; }           \
    }

VYX_DECLARE_ERROR_CLASS(RuntimeError, IRuntimeError);
VYX_DECLARE_ERROR_CLASS(InvalidArgumentError, IInvalidArgumentError);
VYX_DECLARE_ERROR_CLASS(InvalidStateError, IInvalidStateError);
VYX_DECLARE_ERROR_CLASS(NotImplementedError, INotImplementedError);
VYX_DECLARE_ERROR_CLASS(UnauthorizedAccessError, IUnauthorizedAccessError);
VYX_DECLARE_ERROR_CLASS(RakPeerError, IRakPeerError);

#undef VYX_DECLARE_ERROR_CLASS

}  // namespace vyx
