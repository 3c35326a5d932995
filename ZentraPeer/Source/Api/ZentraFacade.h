// The root facade: IZentra. Init builds the caller-side facade context,
// starts the internal thread and creates the facades; ProcessData hands the
// collected requests to the internal thread and delivers results to the
// caller's listeners; Shutdown destroys the facades and stops the thread but
// keeps the facade context (a second Init throws "Already initialized").
//
// Listener callbacks run inside ProcessData, which walks the facade context
// while they run. A Shutdown or a ZentraFactory::Reset asked for from inside
// a callback (through either interface) is therefore carried out when the
// outermost ProcessData returns; from the moment it is asked for, the
// instance answers as after any shutdown (the getters and ProcessData throw
// "Not initialized") and delivers nothing more to the listeners.
#pragma once

#include <memory>
#include <string>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/base/Errors.h"
#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/processing/FacadeContext.h"
#include "Zentra/IZentra.h"
#include "ZentraPeer/Source/Api/FriendsAndLoggerFacades.h"
#include "ZentraPeer/Source/Api/MatchmakingFacade.h"
#include "ZentraPeer/Source/Api/NetworkingFacade.h"
#include "ZentraPeer/Source/Api/PeerThread.h"
#include "ZentraPeer/Source/Api/UserFacade.h"

namespace zentra::peer::facade {

// The caller's view of the facade context's listener registrar.
class ListenerRegistrar : public api::IListenerRegistrar {
public:
    explicit ListenerRegistrar(const std::shared_ptr<FacadeListenerRegistrar>& registrar)
        : registrar_(registrar) {}
    void Register(api::ListenerType type, api::IZentraListener* listener) override {
        registrar_->Register(type, listener);
    }
    void Unregister(api::ListenerType type, api::IZentraListener* listener) override {
        registrar_->Unregister(type, listener);
    }

private:
    std::shared_ptr<FacadeListenerRegistrar> registrar_;
};

// The platform text of the Init log line: the operating system and the word
// size of this build.
std::string PlatformText();

class ZentraFacade : public api::IZentra {
public:
    ZentraFacade(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                 const std::shared_ptr<common::ContextFactory<PeerContext, 1>>& contextFactory);
    ~ZentraFacade() override;

    void Init(const char* clientID, const char* clientSecret, bool throwExceptions) override;
    void Init(const char* clientID, const char* clientSecret, const char* path,
              bool throwExceptions) override;
    void Shutdown() override;
    api::IUser* GetUser() override;
    api::IFriends* GetFriends() override;
    api::IMatchmaking* GetMatchmaking() override;
    api::INetworking* GetNetworking() override;
    api::INetworking* GetServerNetworking() override;
    api::IStats* GetStats() override;
    api::IListenerRegistrar* GetListenerRegistrar() override;
    api::ILogger* GetLogger() override;
    void ProcessData() override;
    const api::IError* GetError() override { return nullptr; }

    // ZentraFactory::Reset's deletion: at once, or, while a ProcessData of
    // this instance runs, when the outermost one returns.
    static void Destroy(ZentraFacade* facade);

    // Writes an error that the C interface caught at error level.
    void LogCallerError(const std::string& text) { logger_.Log(vyx::LOG_LEVEL_ERROR, text); }

    // The caller side's context; null before Init.
    const std::shared_ptr<FacadeContext>& GetFacadeContext() const { return facadeContext_; }

    // Logs the internal error's text and throws it as FacadeRuntimeError.
    [[noreturn]] virtual void ThrowRuntimeError(const vyx::IError& error);

private:
    template <class T>
    T* Require(const std::unique_ptr<T>& facade) {
        if (!facade || shutdownRequested_) throw api::FacadeInvalidStateError("Not initialized");
        return facade.get();
    }
    void RunFacadeEvents();
    void ShutdownNow();
    // Called as each ProcessData ends; the outermost one carries out a
    // shutdown or deletion asked for meanwhile.
    void LeaveProcessing() noexcept;

    std::shared_ptr<vyx::ILoggerRoot> loggerRoot_;
    vyx::ContextLogger logger_;
    std::shared_ptr<FacadeContext> facadeContext_;
    std::shared_ptr<common::ContextFactory<PeerContext, 1>> contextFactory_;
    std::unique_ptr<InternalThread> internalThread_;
    std::unique_ptr<UserFacade> user_;
    std::unique_ptr<FriendsFacade> friends_;
    std::unique_ptr<MatchmakingFacade> matchmaking_;
    std::unique_ptr<NetworkingFacade> networking_;
    std::unique_ptr<NetworkingFacade> serverNetworking_;
    std::unique_ptr<LoggerFacade> loggerFacade_;
    std::unique_ptr<ListenerRegistrar> registrar_;
    vyx::IntervalWatchdog watchdog_;
    // ProcessData calls on the stack (a callback may call it again).
    int processingDepth_ = 0;
    // Asked for during ProcessData, carried out when the outermost one ends.
    bool shutdownRequested_ = false;
    bool deleteRequested_ = false;
};

}  // namespace zentra::peer::facade
