/*
 * Builds the peer runtime and drives it from the caller's thread. PeerContextFactory extends the
 * base context with facade event factories, lobby contexts and NAT detection. ZentraFacade owns
 * the caller-side FacadeContext, the internal thread and the per-area facades that share that
 * context. Each ProcessData first flushes what the facades collected and then runs the context's
 * data processors, turning every exception into FacadeRuntimeError. processingDepth_,
 * shutdownRequested_ and deleteRequested_ hold back teardown until the outermost ProcessData
 * unwinds. ZentraFactory keeps one process-wide instance, created on first use and released
 * through Destroy.
 */
#include "ZentraPeer/Source/Api/ZentraFacade.h"

#include <exception>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>

#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingSetups.h"
#include "VyxUtils/Source/base/StringFormat.h"
#include "ZentraPeer/Source/Api/FacadeEvents.h"
#include "ZentraPeer/Source/Context/NatDetectionClient.h"
#include "ZentraPeer/Source/Lobby/PeerLobbyContext.h"

namespace zentra::peer {

void PeerContextFactory::Create(std::shared_ptr<PeerContext>& out,
                                const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                const std::string& clientId, const std::string& clientSecret) {
    // The base context is built first, and the setters below add the peer-specific parts to it.
    ContextFactory::Create(out, loggerRoot, clientId, clientSecret);
    out->SetFacadeEventFactory(std::make_shared<facade::FacadeEventFactory>());
    out->SetLobbyFacadeEventFactory(std::make_shared<facade::LobbyFacadeEventFactory>());
    // The lobby collection gets a raw pointer to the very context it is stored in.
    out->SetLobbyContexts(std::make_shared<PeerLobbyContextCollection>(loggerRoot, out.get()));
    out->SetNatDetectionClientFactory(NatDetectionClient::Factory());
}

}  // namespace zentra::peer

namespace zentra::peer::facade {

std::string PlatformText() {
    // Example: with 8-byte pointers this gives "Linux_64bit".
    return vyx::FormatString("Linux_%ubit", static_cast<unsigned>(sizeof(void*) * 8));
}

ZentraFacade::ZentraFacade(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
    const std::shared_ptr<common::ContextFactory<PeerContext, 1>>& contextFactory)
    : loggerRoot_(loggerRoot),
      logger_("ZentraFacade", loggerRoot),
      contextFactory_(contextFactory),
      watchdog_(vyx::TimeInterval::FromSeconds(1), vyx::TimeProvider::GetInstance()) {
    logger_.Debug("constructor");
}

ZentraFacade::~ZentraFacade() {
    logger_.Debug("destructor");
    // Shutdown runs at once here because deletion only happens with no ProcessData on the stack.
    // Registrar and context are dropped after the facades and the thread.
    Shutdown();
    registrar_.reset();
    facadeContext_.reset();
}

// The throwExceptions flag is ignored.
void ZentraFacade::Init(const char* clientID, const char* clientSecret, bool) {
    // facadeContext_ survives Shutdown, so an instance can be initialized only once.
    if (facadeContext_) throw api::FacadeInvalidStateError("Already initialized");
    if (clientID == nullptr || clientSecret == nullptr) {
        throw api::FacadeInvalidArgumentError(
            "Init: the client ID and the client secret are required");
    }
    const std::string id = clientID;
    const std::string secret = clientSecret;
    logger_.Info("Initializing ZentraPeer at %s platform for %s clientID", PlatformText().c_str(),
                 id.c_str());
    // The context is kept in a local and stored only after the thread has started. If the thread
    // constructor throws, the facade stays uninitialized and Init may be called again.
    auto context = std::make_shared<FacadeContext>(loggerRoot_);
    std::unique_ptr<InternalThread> thread;
    try {
        thread =
            std::make_unique<InternalThread>(loggerRoot_, contextFactory_, context, id, secret);
    } catch (const vyx::IError& error) {
        // The thread could not build its context; nothing was kept.
        ThrowRuntimeError(error);
    } catch (const std::exception& error) {
        const std::string text = vyx::FormatString("std::exception: %s", error.what());
        logger_.Log(vyx::LOG_LEVEL_ERROR, text);
        throw api::FacadeRuntimeError(text);
    }
    facadeContext_ = context;
    internalThread_ = std::move(thread);
    // The registrar and every facade below share facadeContext_. The two networking facades differ
    // only in the boolean passed to them.
    registrar_ = std::make_unique<ListenerRegistrar>(facadeContext_->GetListenerRegistrar());
    user_ = std::make_unique<UserFacade>(facadeContext_);
    matchmaking_ = std::make_unique<MatchmakingFacade>(facadeContext_);
    networking_ = std::make_unique<NetworkingFacade>(facadeContext_, false);
    serverNetworking_ = std::make_unique<NetworkingFacade>(facadeContext_, true);
    friends_ = std::make_unique<FriendsFacade>(facadeContext_);
    loggerFacade_ = std::make_unique<LoggerFacade>(facadeContext_);
}

void ZentraFacade::Init(const char* clientID, const char* clientSecret, const char*,
                        bool throwExceptions) {
    // The path argument is ignored.
    Init(clientID, clientSecret, throwExceptions);
}

void ZentraFacade::Shutdown() {
    if (processingDepth_ > 0) {
        // Inside a callback: the pass on the stack still walks the facade
        // context and the facades' queues; they go when it has ended.
        if (!shutdownRequested_ && internalThread_) {
            // Setting the flag makes later Shutdown calls in the same pass do nothing and makes
            // Require and ProcessData refuse at once. ShutdownNow closes the context again later.
            shutdownRequested_ = true;
            facadeContext_->Close();
            logger_.Info("Shutdown asked for during ProcessData; carried out when it returns");
        }
        return;
    }
    ShutdownNow();
}

void ZentraFacade::ShutdownNow() {
    // The flag is cleared so the instance reads as plainly shut down rather than pending.
    shutdownRequested_ = false;
    // The facades go before the internal thread, and the facade context is kept.
    loggerFacade_.reset();
    matchmaking_.reset();
    networking_.reset();
    serverNetworking_.reset();
    friends_.reset();
    user_.reset();
    internalThread_.reset();
    if (facadeContext_) {
        // The internal scheduler died with the internal thread's context.
        facadeContext_->SetInternalScheduler(nullptr);
        facadeContext_->Close();
    }
}

void ZentraFacade::Destroy(ZentraFacade* facade) {
    if (facade == nullptr) return;
    // Shutdown marks the instance as shut down now. LeaveProcessing deletes it once depth reaches
    // zero.
    if (facade->processingDepth_ > 0) {
        facade->deleteRequested_ = true;
        facade->Shutdown();
        return;
    }
    delete facade;
}

void ZentraFacade::LeaveProcessing() noexcept {
    // Only the call that brings depth to zero acts. Example: a callback's nested ProcessData goes
    // from 2 to 1 and returns, and the outer one goes from 1 to 0 and carries out what was asked.
    if (--processingDepth_ > 0) return;
    if (deleteRequested_) {
        // Nothing of this object is touched after this line.
        delete this;
        return;
    }
    if (shutdownRequested_) ShutdownNow();
}

api::IUser* ZentraFacade::GetUser() {
    // Require throws before Init, after Shutdown, and while a held-back shutdown is pending.
    return Require(user_);
}
api::IFriends* ZentraFacade::GetFriends() {
    return Require(friends_);
}
api::IMatchmaking* ZentraFacade::GetMatchmaking() {
    return Require(matchmaking_);
}
api::INetworking* ZentraFacade::GetNetworking() {
    return Require(networking_);
}
api::INetworking* ZentraFacade::GetServerNetworking() {
    return Require(serverNetworking_);
}
api::ILogger* ZentraFacade::GetLogger() {
    return Require(loggerFacade_);
}

api::IStats* ZentraFacade::GetStats() {
    // No statistics facade is ever created.
    throw api::FacadeInvalidStateError("Not initialized");
}

api::IListenerRegistrar* ZentraFacade::GetListenerRegistrar() {
    return Require(registrar_);
}

void ZentraFacade::ProcessData() {
    // A late call is only logged, and processing goes on.
    if (!watchdog_.Check()) {
        logger_.Warning("Previous facade ProcessData call was performed %g s ago, thereshold %g s",
                        watchdog_.GetLastInterval().ToSeconds(),
                        watchdog_.GetThreshold().ToSeconds());
    }
    // Before Init and after Shutdown there is nothing to flush or deliver.
    if (!internalThread_ || shutdownRequested_) {
        throw api::FacadeInvalidStateError("Not initialized");
    }
    // The count rises before anything can call a listener. Scope's destructor lowers it even when
    // an exception leaves, so held-back teardown still happens.
    ++processingDepth_;
    struct Scope {
        ZentraFacade* facade;
        ~Scope() { facade->LeaveProcessing(); }
    } scope{this};
    // The facades' collected changes are handed over before the facade events and listener
    // callbacks run.
    matchmaking_->SendPendingLobbyData();
    user_->SendPendingUserData();
    networking_->SendPendingPackets();
    serverNetworking_->SendPendingPackets();
    RunFacadeEvents();
}

void ZentraFacade::RunFacadeEvents() {
    try {
        // Listener callbacks run inside this call, which is why Shutdown and Destroy check
        // processingDepth_.
        facadeContext_->GetDataProcessorManager()->ProcessData();
    } catch (const vyx::IError& error) {
        ThrowRuntimeError(error);
    } catch (const boost::exception& error) {
        const std::string text =
            vyx::FormatString("boost::exception: %s", boost::diagnostic_information(error).c_str());
        logger_.Log(vyx::LOG_LEVEL_ERROR, text);
        throw api::FacadeRuntimeError(text);
    } catch (const std::exception& error) {
        const std::string text = vyx::FormatString("std::exception: %s", error.what());
        logger_.Log(vyx::LOG_LEVEL_ERROR, text);
        throw api::FacadeRuntimeError(text);
    } catch (...) {
        logger_.Error("Caught an unexpected exception of an unknown type");
        throw api::FacadeRuntimeError();
    }
}

void ZentraFacade::ThrowRuntimeError(const vyx::IError& error) {
    // The short form is logged, while the message and the detailed form go into the thrown error.
    logger_.Log(vyx::LOG_LEVEL_ERROR, error.ToString(false));
    throw api::FacadeRuntimeError(error.GetMsg(), error.ToString(true));
}

}  // namespace zentra::peer::facade

namespace zentra::api {

IZentra* ZentraFactory::instance = nullptr;

IZentra* ZentraFactory::GetInstance() {
    // The instance is created on the first call, and every later call returns the same pointer
    // until Reset.
    if (instance != nullptr) return instance;
    auto core = vyx::CreateRemoteSyslogLoggingCore();
    auto root = std::make_shared<vyx::LoggerRoot>(core, "zentra_peer", "");
    auto factory = std::make_shared<peer::PeerContextFactory>();
    instance = new peer::facade::ZentraFacade(root, factory);
    return instance;
}

IZentra* ZentraFactory::CreateInstance() {
    // Creates nothing new while an instance exists.
    return GetInstance();
}

void ZentraFactory::Reset() {
    // The static is cleared first, so it never points at an instance being destroyed or waiting
    // for deletion.
    IZentra* doomed = instance;
    instance = nullptr;
    // A ZentraFacade goes through Destroy so that a running ProcessData is respected, and any
    // other IZentra is deleted directly. A null instance fails the cast, and deleting null does
    // nothing.
    if (auto* facade = dynamic_cast<peer::facade::ZentraFacade*>(doomed)) {
        peer::facade::ZentraFacade::Destroy(facade);
        return;
    }
    delete doomed;
}

ZentraFactory& ZentraFactory::operator=(const ZentraFactory&) {
    // Assignment copies nothing.
    return *this;
}

}  // namespace zentra::api
