/*
 * Samples the ping to each lobby member once a second and publishes a per-user ping table only
 * when it changes. GatherPings fills the per-lobby history and a fresh user table, compares that
 * table with the last one sent and schedules a facade event. LogPings prints and clears the
 * history on its own interval. Both run from the tasks the constructor schedules, and the
 * destructor cancels those tasks.
 */
#include "ZentraPeer/Source/Lobby/DebugManager.h"

#include <string>

#include "ZentraPeer/Source/Lobby/PeerLobbyContext.h"
#include "ZentraPeer/Source/P2P/RaknetNetworkingClient.h"

namespace zentra::peer {

DebugManager::DebugManager(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                           PeerContext* peerContext, const vyx::TimeInterval& logInterval)
    : ContextLogger("DebugManager", loggerRoot),
      peerContext_(peerContext),
      logInterval_(logInterval),
      lastPings_(std::make_shared<PingTable>()) {
    gatherTask_ = std::make_shared<PingsGatherTask>(this);
    peerContext_->GetScheduler()->Schedule(gatherTask_);
    logTask_ = std::make_shared<PingsLogTask>(this, logInterval_);
    peerContext_->GetScheduler()->Schedule(logTask_);
}

DebugManager::~DebugManager() {
    gatherTask_->Cancel();
    logTask_->Cancel();
}

void DebugManager::GatherPings() {
    Trace("GatherPings()");
    auto pings = std::make_shared<PingTable>();
    if (PeerLobbyContextCollection* contexts = LobbyContextsOf(*peerContext_)) {
        for (auto it = contexts->Begin(); it != contexts->End(); ++it) {
            const PeerLobbyContext& context = *it->second;
            INetworkingClient* networking = context.GetNetworkingClient();
            const std::shared_ptr<vyx::Lobby> lobby = context.GetLobby();
            if (!lobby->IsConnectedWithServer() || !networking) continue;
            auto& lobbyHistory = history_[it->first];
            for (const vyx::LobbyMember& member : lobby->GetMembers()) {
                const vyx::ZentraLobbyMemberInfo& info = member.GetInfo();
                const int ping = networking->GetPingWith(info.GetMemberID());
                // A negative ping is not a measurement and leaves no sample.
                if (ping < 0) continue;
                lobbyHistory[info.GetMemberID()].push_back(ping);
                // Only members with a valid user enter the table, keyed by user; a user met in two
                // lobbies keeps the ping of the lobby iterated last.
                if (info.HasValidUser()) (*pings)[info.GetUserID()] = static_cast<uint32_t>(ping);
            }
        }
    }
    // Equal tables send nothing: with {A:40} twice only the first pass makes an event, and because
    // lastPings_ starts empty, a pass with no pings sends nothing either.
    if (*pings == *lastPings_) return;
    // A separate copy, so the table handed to the event is not the one compared later.
    lastPings_ = std::make_shared<PingTable>(*pings);
    const auto& factory = peerContext_->GetLobbyFacadeEventFactory();
    peerContext_->ScheduleFacadeEvent(factory ? factory->CreateUpdatePingsEvent(pings) : nullptr);
}

void DebugManager::LogPings() {
    Trace("LogPings()");
    for (const auto& [lobbyID, members] : history_) {
        const std::string lobby = lobbyID.ToString();
        for (const auto& [memberID, samples] : members) {
            std::string text;
            for (const std::int32_t sample : samples) {
                // Samples are joined by commas, as in 40,42,45.
                if (!text.empty()) text += ',';
                text += std::to_string(sample);
            }
            Info("Lobby %s, Member %s, Pings: %s", lobby.c_str(), memberID.ToString().c_str(),
                 text.c_str());
        }
    }
    // Each log therefore covers only the samples gathered since the previous one.
    history_.clear();
}

}  // namespace zentra::peer
