// The public errors. The library throws them by value; callers catch them by
// reference to IError (or to one kind). Every error that leaves a call of the
// C++ interface is of this family: the library's internal errors, a separate
// family, are turned into the public kind of the same type before they leave
// (running out of memory aside, which is std::bad_alloc).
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

class ZENTRA_API IInvalidArgumentError : public IError {
public:
    ~IInvalidArgumentError() override;
};

class ZENTRA_API IUnauthorizedAccessError : public IError {
public:
    ~IUnauthorizedAccessError() override;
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

// An argument beyond its limits or an identifier of the wrong kind; the
// message names what was wrong.
class ZENTRA_API FacadeInvalidArgumentError
    : public Error<IInvalidArgumentError, IError::INVALID_ARGUMENT> {
public:
    // printf-style message.
    explicit FacadeInvalidArgumentError(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    FacadeInvalidArgumentError(const FacadeInvalidArgumentError&) = default;
    ~FacadeInvalidArgumentError() override;
    const char* GetName() const override;
};

// A call that needs a signed-in user, made before the sign-in
// (IFriends::GetPersonaName).
class ZENTRA_API FacadeUnauthorizedAccessError
    : public Error<IUnauthorizedAccessError, IError::UNAUTHORIZED_ACCESS> {
public:
    explicit FacadeUnauthorizedAccessError(const std::string& message);
    FacadeUnauthorizedAccessError(const FacadeUnauthorizedAccessError&) = default;
    ~FacadeUnauthorizedAccessError() override;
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
