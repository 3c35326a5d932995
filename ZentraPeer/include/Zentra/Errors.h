// The public errors. The library throws them by value; callers catch them by
// reference to IError. The library's internal errors are a separate family:
// a handler for this IError does not catch them.
#pragma once

#include <cstdint>
#include <string>

#include "Zentra/Export.h"

namespace zentra::api {

class ZENTRA_API IError {
public:
    enum Type : uint32_t {
        UNAUTHORIZED_ACCESS = 0,
        INVALID_ARGUMENT = 1,
        INVALID_STATE = 2,
        RUNTIME_ERROR = 3,
    };

    virtual ~IError();
    virtual const char* GetName() const = 0;
    virtual const char* GetMsg() const = 0;
    virtual Type GetType() const = 0;
};

class ZENTRA_API IInvalidStateError : public IError {
public:
    ~IInvalidStateError() override;
};

class ZENTRA_API IRuntimeError : public IError {
public:
    ~IRuntimeError() override;
};

// Implements interface I and answers GetType with N.
template <class I, IError::Type N>
class TypeAwareFacadeError : public I {
public:
    IError::Type GetType() const override { return N; }
};

// Holds a message and details. ToString: the name; ": " and the message when
// there is one; "; " and the details when asked for and present.
template <class I, IError::Type N>
class Error : public TypeAwareFacadeError<I, N> {
public:
    Error() = default;
    Error(std::string message, std::string details)
        : message_(std::move(message)), details_(std::move(details)) {}

    const char* GetName() const override { return "Error"; }
    const char* GetMsg() const override { return message_.c_str(); }
    const std::string& GetDetails() const { return details_; }

    virtual std::string ToString(bool withDetails) const {
        std::string text = this->GetName();
        if (!message_.empty()) {
            text += ": ";
            text += message_;
        }
        if (withDetails && !details_.empty()) {
            text += "; ";
            text += details_;
        }
        return text;
    }

protected:
    void SetMessage(std::string message) { message_ = std::move(message); }

private:
    std::string message_;
    std::string details_;
};

// "Not initialized" and other states in which a call cannot be made.
class ZENTRA_API FacadeInvalidStateError : public Error<IInvalidStateError, IError::INVALID_STATE> {
public:
    // printf-style message.
    explicit FacadeInvalidStateError(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    FacadeInvalidStateError(const FacadeInvalidStateError&) = default;
    ~FacadeInvalidStateError() override;
    const char* GetName() const override;
};

// A failure while the library delivered results (a throwing listener, a
// fault of the library), thrown by IZentra::ProcessData.
class ZENTRA_API FacadeRuntimeError : public Error<IRuntimeError, IError::RUNTIME_ERROR> {
public:
    FacadeRuntimeError();
    explicit FacadeRuntimeError(const std::string& message);
    FacadeRuntimeError(const std::string& message, const std::string& details);
    FacadeRuntimeError(const FacadeRuntimeError&) = default;
    ~FacadeRuntimeError() override;
    const char* GetName() const override;
};

}  // namespace zentra::api
