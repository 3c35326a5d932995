// IFriends (the signed-in user's persona name) and ILogger (the caller's own
// lines in the library's log, context "External").
#pragma once

#include <memory>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/processing/FacadeContext.h"
#include "Zentra/IZentra.h"

namespace zentra::peer::facade {

class FriendsFacade : public api::IFriends {
public:
    explicit FriendsFacade(const std::shared_ptr<FacadeContext>& context);
    // Throws UnauthorizedAccessError before the first successful sign-in.
    const char* GetPersonaName() override;

private:
    vyx::ContextLogger logger_;
    std::shared_ptr<FacadeContext> context_;
};

class LoggerFacade : public api::ILogger {
public:
    explicit LoggerFacade(const std::shared_ptr<FacadeContext>& context);
    void Trace(const char* format, ...) override;
    void Debug(const char* format, ...) override;
    void Info(const char* format, ...) override;
    void Warning(const char* format, ...) override;
    void Error(const char* format, ...) override;
    void Fatal(const char* format, ...) override;

private:
    vyx::ContextLogger logger_;
};

}  // namespace zentra::peer::facade
