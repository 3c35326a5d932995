// What the library's internal thread runs on: the peer context built by the
// context factory (with the facade events of this layer installed), and the
// managers that live on the thread for the life of the context.
#pragma once

#include <memory>
#include <string>

#include "VyxUtils/Source/processing/CommonContext.h"
#include "VyxUtils/Source/processing/WorkSignal.h"
#include "ZentraPeer/Source/Context/PeerContext.h"
#include "ZentraPeer/Source/Lobby/DebugManager.h"
#include "ZentraPeer/Source/Lobby/LobbyDataManager.h"
#include "ZentraPeer/Source/Lobby/LobbyMembershipManager.h"
#include "ZentraPeer/Source/Lobby/NetworkingManager.h"
#include "ZentraPeer/Source/Operations/AuthManager.h"
#include "platform/raknet/RakPeerHost.h"

namespace zentra::peer {

// Wakes the thread that waits on `signal` (none: nothing) whenever a network
// peer of this process has queued something for Receive.
class NetworkWakeUp {
public:
    explicit NetworkWakeUp(vyx::WorkSignal* signal) : signal_(signal) {
        if (signal_ != nullptr) RakNet::AddArrivalHook(&Wake, signal_);
    }
    ~NetworkWakeUp() {
        if (signal_ != nullptr) RakNet::RemoveArrivalHook(&Wake, signal_);
    }
    NetworkWakeUp(const NetworkWakeUp&) = delete;
    NetworkWakeUp& operator=(const NetworkWakeUp&) = delete;

private:
    static void Wake(void* signal) { static_cast<vyx::WorkSignal*>(signal)->Notify(); }

    vyx::WorkSignal* signal_;
};

// The managers of the internal thread, created after the start handshake and
// destroyed, in reverse order, when it stops; while they live, the network
// peers wake the thread when data arrives.
class PeerManagers {
public:
    PeerManagers(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                 const std::shared_ptr<PeerContext>& context)
        : context_(context),
          wakeUp_(context->GetScheduler()->GetWorkSignal()),
          auth_(loggerRoot, context.get()),
          networking_(loggerRoot, context.get()),
          lobbyData_(loggerRoot, context.get()),
          membership_(loggerRoot, context.get()),
          debug_(loggerRoot, context.get(), vyx::TimeInterval::FromSeconds(60)) {}

private:
    std::shared_ptr<PeerContext> context_;
    NetworkWakeUp wakeUp_;
    AuthManager auth_;
    NetworkingManager networking_;
    LobbyDataManager lobbyData_;
    LobbyMembershipManager membership_;
    DebugManager debug_;
};

// Builds the peer context and completes it for the internal thread: the
// factories of the caller side's facade events, the lobby contexts and the
// NAT-detection client that each sign-in builds.
class PeerContextFactory : public common::ContextFactory<PeerContext, 1> {
public:
    void Create(std::shared_ptr<PeerContext>& out,
                const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, const std::string& clientId,
                const std::string& clientSecret) override;
};

}  // namespace zentra::peer

#include "VyxUtils/Source/processing/InternalThread.h"

namespace zentra::peer {

template <>
struct InternalThreadTraits<PeerContext> {
    using Managers = PeerManagers;
    static InternalScheduler* GetInternalScheduler(PeerContext& context) {
        return context.GetInternalScheduler();
    }
    static void SetFacadeScheduler(PeerContext& context, FacadeScheduler* scheduler) {
        context.SetFacadeScheduler(scheduler);
    }
    static void ClearLobbyEnteredFlags(PeerContext& context) { context.ClearLobbyEnteredFlags(); }
};

}  // namespace zentra::peer
