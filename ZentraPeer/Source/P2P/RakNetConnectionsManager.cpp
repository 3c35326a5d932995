/*
 * Tracks this peer's RakNet connections by GUID and keeps each alive with its own ping and pong
 * messages. Connect records a pending outgoing attempt keyed by address. OnNewConnection or
 * OnFailedConnectionAttempt later resolves that attempt and tells its outgoing listener, while
 * incoming connections go to the single incoming listener. ProcessData pings each connection every
 * third of the timeout and drops any connection whose pong has not come by its loss deadline,
 * reporting it as lost. Each listener is called only after the manager's maps are updated, so
 * callbacks may call back into the manager.
 */
#include "ZentraPeer/Source/P2P/RakNetConnectionsManager.h"

#include <algorithm>
#include <vector>

#include <netinet/in.h>

#include "ZentraProtocols/Source/ProtocolMessage.h"
#include "platform/raknet/RakPeerInterface.h"

namespace zentra::peer {

namespace {

namespace conn = common::protocols::connection;

// Address with its port after a colon; used only in log texts.
std::string AddressText(const RakNet::SystemAddress& address) {
    return address.ToString(true, ':');
}

}  // namespace

// A timeout of 9 s gives a ping every 3 s, so about three pings go out before a silent connection
// is dropped. startTime_ is the base of the millisecond times that pings carry.
RakNetConnectionsManager::RakNetConnectionsManager(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, vyx::IDataProcessorManager* manager,
    const vyx::TimeInterval& timeout)
    : vyx::SelfRegisteringDataProcessor(manager),
      logger_("RakNetConnectionsManager", loggerRoot),
      badInputLog_(logger_),
      timeout_(timeout),
      pingInterval_(timeout / 3),
      startTime_(vyx::TimeProvider::GetInstance()->GetTime()) {}

RakNetConnectionsManager::~RakNetConnectionsManager() = default;

// Finds the entry for guid or adds a default-built one, so listener and ping settings can be made
// before the connection itself is tracked.
RakNetConnectionsManager::Connection& RakNetConnectionsManager::Entry(
    const RakNet::RakNetGUID& guid) {
    auto it = connections_.find(guid);
    if (it == connections_.end()) {
        it = connections_.emplace(guid, Connection{}).first;
    }
    return it->second;
}

void RakNetConnectionsManager::SetIncomingConnectionListener(
    const std::shared_ptr<IncommingConnectionListener>& listener) {
    incomingListener_ = listener;
}

bool RakNetConnectionsManager::Connect(const RakNet::SystemAddress& address,
                                       const std::shared_ptr<OutgoingConnectionListener>& listener,
                                       const RakNet::RakNetGUID& expectedGuid) {
    // The attempt is recorded before anything can fail and replaces any earlier attempt to the
    // same address. On either failure return below, the record stays.
    pendingConnections_[address] = PendingConnection{listener, expectedGuid};
    if (rakPeerInterface == nullptr) {
        logger_.Warning("RakNet connect returned %d when try to connect %s",
                        static_cast<int>(RakNet::INVALID_PARAMETER), AddressText(address).c_str());
        return false;
    }
    const std::string host = address.ToString(false);
    // No password or public key, socket index 0, and 12 connection requests sent 500 ms apart. The
    // outcome arrives later as OnNewConnection or OnFailedConnectionAttempt, matched by address.
    const RakNet::ConnectionAttemptResult result =
        rakPeerInterface->Connect(host.c_str(), address.GetPort(), nullptr, 0, nullptr, 0, 12, 500);
    if (result != RakNet::CONNECTION_ATTEMPT_STARTED) {
        logger_.Warning("RakNet connect returned %d when try to connect %s",
                        static_cast<int>(result), AddressText(address).c_str());
        return false;
    }
    return true;
}

void RakNetConnectionsManager::RegisterConnectionStateListener(
    const RakNet::RakNetGUID& guid, const std::shared_ptr<ConnectionStateListener>& listener) {
    logger_.Debug("Registering listener for connection with %s", guid.ToString().c_str());
    Entry(guid).listener = listener;
}

void RakNetConnectionsManager::UnregisterConnectionStateListener(const RakNet::RakNetGUID& guid) {
    logger_.Debug("Unregistering listener for connection with %s", guid.ToString().c_str());
    Entry(guid).listener.reset();
}

// Sends a disconnection notice. The entry is removed only when OnClosedConnection reports the
// closure.
void RakNetConnectionsManager::CloseConnection(const RakNet::RakNetGUID& guid) {
    if (rakPeerInterface != nullptr) {
        rakPeerInterface->CloseConnection(guid, true, 0, RakNet::MEDIUM_PRIORITY);
    }
}

// Any entry counts, including one that Entry created for a listener or ping setting.
bool RakNetConnectionsManager::IsConnected(const RakNet::RakNetGUID& guid) const {
    return connections_.count(guid) != 0;
}

void RakNetConnectionsManager::SetPingEnabled(const RakNet::RakNetGUID& guid, bool enabled) {
    Entry(guid).pingEnabled = enabled;
}

vyx::TimeInterval RakNetConnectionsManager::GetLastPing(const RakNet::RakNetGUID& guid) const {
    auto it = connections_.find(guid);
    return it == connections_.end() ? vyx::TimeInterval() : it->second.lastPing;
}

// Only Berkeley sockets are changed. Nothing happens when no peer is attached or the address has
// no socket.
void RakNetConnectionsManager::SetDoNotFragment(const RakNet::SystemAddress& address) {
    if (rakPeerInterface == nullptr) {
        return;
    }
    RakNet::RakNetSocket2* socket = rakPeerInterface->GetSocket(address);
    if (socket == nullptr || !socket->IsBerkleySocket()) {
        return;
    }
    // Linux has no settable IP_DONTFRAG: the don't-fragment bit follows the
    // path-MTU discovery mode, which the layer's socket sets for us.
    if (auto* berkeley = dynamic_cast<RakNet::RNS2_Berkley*>(socket)) {
        if (berkeley->SetDoNotFragment(IP_PMTUDISC_DO) != 0) {
            logger_.Warning("Failed to set do-not-fragment on the socket of %s",
                            AddressText(address).c_str());
        }
    }
    DataStructures::List<RakNet::RakNetSocket2*> sockets{socket};
    rakPeerInterface->ReleaseSockets(sockets);
}

void RakNetConnectionsManager::OnNewConnection(const RakNet::SystemAddress& systemAddress,
                                               RakNet::RakNetGUID rakNetGUID, bool isIncoming) {
    SetDoNotFragment(systemAddress);
    logger_.Debug("Tracking new %s connection with %s", isIncoming ? "incomming" : "outgoing",
                  rakNetGUID.ToString().c_str());
    const vyx::TimePoint now = vyx::TimeProvider::GetInstance()->GetTime();
    Connection& entry = Entry(rakNetGUID);
    entry.guid = rakNetGUID;
    entry.address = systemAddress;
    // The first ping goes out on the next ProcessData, and the peer has one full timeout from now
    // to answer.
    entry.nextPingTime = now;
    entry.lossDeadline = now + timeout_;

    if (isIncoming) {
        if (incomingListener_) {
            // The copy keeps the listener alive through the call even if the call replaces
            // incomingListener_.
            std::shared_ptr<IncommingConnectionListener> listener = incomingListener_;
            listener->OnIncomingConnection(systemAddress, rakNetGUID);
        }
        return;
    }
    // An outgoing connection is matched to its Connect call by address. One with no pending record
    // is still tracked, but no listener hears of it.
    auto pending = pendingConnections_.find(systemAddress);
    if (pending == pendingConnections_.end()) {
        return;
    }
    std::shared_ptr<OutgoingConnectionListener> listener = pending->second.listener;
    pendingConnections_.erase(pending);
    if (listener) {
        listener->OnConnectionEstablished(systemAddress, rakNetGUID);
    }
}

void RakNetConnectionsManager::OnFailedConnectionAttempt(
    RakNet::Packet* packet, RakNet::PI2_FailedConnectionAttemptReason reason) {
    auto pending = pendingConnections_.find(packet->systemAddress);
    if (pending == pendingConnections_.end()) {
        return;
    }
    // The record is copied because it is erased before the listener runs. The reported guid is the
    // one the caller expected, since a failed attempt has no connected guid.
    PendingConnection entry = pending->second;
    pendingConnections_.erase(pending);
    if (entry.listener) {
        entry.listener->OnConnectionFailed(packet->systemAddress, entry.expectedGuid, reason);
    }
}

void RakNetConnectionsManager::OnClosedConnection(const RakNet::SystemAddress& /*systemAddress*/,
                                                  RakNet::RakNetGUID rakNetGUID,
                                                  RakNet::PI2_LostConnectionReason reason) {
    auto it = connections_.find(rakNetGUID);
    if (it == connections_.end()) {
        logger_.Warning("Connection which is not managed has closed");
        return;
    }
    logger_.Debug("Connection with %s has been closed; RakNet reason=%d",
                  rakNetGUID.ToString().c_str(), static_cast<int>(reason));
    // The entry goes before the listener hears of it, so a listener that
    // calls back into the manager sees the connection gone.
    Connection entry = it->second;
    connections_.erase(it);
    if (entry.listener) {
        // Only a loss reason counts as lost; any other reason reports false. The address comes
        // from the stored entry because the parameter is unused.
        entry.listener->OnConnectionClosed(entry.address, rakNetGUID,
                                           reason == RakNet::LCR_CONNECTION_LOST);
    }
}

RakNet::PluginReceiveResult RakNetConnectionsManager::OnReceive(RakNet::Packet* packet) {
    // The length check keeps data[1] in bounds. Only connection-protocol ping and pong are
    // consumed here; every other packet goes on to later plugins.
    if (packet->length < 2 || packet->data[0] != common::protocols::kConnectionMessageId) {
        return RakNet::RR_CONTINUE_PROCESSING;
    }
    switch (packet->data[1]) {
        case conn::PING:
            HandlePing(packet);
            return RakNet::RR_STOP_PROCESSING_AND_DEALLOCATE;
        case conn::PONG:
            HandlePong(packet);
            return RakNet::RR_STOP_PROCESSING_AND_DEALLOCATE;
        default:
            return RakNet::RR_CONTINUE_PROCESSING;
    }
}

void RakNetConnectionsManager::HandlePing(RakNet::Packet* packet) {
    conn::PingMessage ping;
    if (!ping.Deserialize(packet->data, packet->length)) {
        badInputLog_.Warning("Failed to deserialize ping message");
        return;
    }
    auto it = connections_.find(packet->guid);
    if (it == connections_.end()) {
        badInputLog_.Warning("Received ping from %s which is not in the mapping",
                             packet->guid.ToString().c_str());
        return;
    }
    // Pings from untracked connections, or from ones with ping turned off, get no pong.
    if (!it->second.pingEnabled) {
        return;
    }
    logger_.Trace("Received ping from %s; sending pong", packet->guid.ToString().c_str());
    conn::PongMessage pong;
    // The ping time is echoed unchanged, so the sender measures the round trip against its own
    // startTime_ and the two clocks never need to agree.
    pong.GetMessage().set_ping_time(ping.GetMessage().ping_time());
    std::string bytes;
    pong.Serialize(bytes);
    Send(bytes, packet->guid);
}

void RakNetConnectionsManager::HandlePong(RakNet::Packet* packet) {
    conn::PongMessage pong;
    if (!pong.Deserialize(packet->data, packet->length)) {
        badInputLog_.Warning("Failed to deserialize pong message");
        return;
    }
    auto it = connections_.find(packet->guid);
    if (it == connections_.end()) {
        badInputLog_.Warning("Received pong from %s which is not in the mapping",
                             packet->guid.ToString().c_str());
        return;
    }
    const vyx::TimePoint now = vyx::TimeProvider::GetInstance()->GetTime();
    // Suppose a ping is sent 5000 ms after startTime_ and carries 5000. If its pong arrives at
    // startTime_ plus 5040 ms, lastPing becomes 40 ms.
    const vyx::TimePoint sent =
        startTime_ + vyx::TimeInterval::FromMilliseconds(pong.GetMessage().ping_time());
    if (sent > now) {
        // No ping of ours was sent in the future: a forged or broken echo.
        badInputLog_.Warning("Received pong from %s with a ping time in the future; dropped",
                             packet->guid.ToString().c_str());
        return;
    }
    Connection& entry = it->second;
    entry.lastPing = now - sent;
    logger_.Trace("Received pong from %s; ping = %llu ms", packet->guid.ToString().c_str(),
                  static_cast<unsigned long long>(entry.lastPing.ToMilliseconds()));
    // Only a pong moves the loss deadline forward; received pings do not.
    entry.lossDeadline = now + timeout_;
    logger_.Trace("Connection with %s will be lost if not pong message will arive till %g",
                  packet->guid.ToString().c_str(), entry.lossDeadline.ToSecondsDouble());
}

void RakNetConnectionsManager::ProcessData() {
    const vyx::TimePoint now = vyx::TimeProvider::GetInstance()->GetTime();
    std::vector<Connection> lost;
    for (auto it = connections_.begin(); it != connections_.end();) {
        Connection& entry = it->second;
        // The loss check comes first, so a connection past its deadline is dropped rather than
        // pinged again.
        if (now >= entry.lossDeadline) {
            logger_.Debug("Lost connection with %s", it->first.ToString().c_str());
            lost.push_back(entry);
            // The guid is taken from the map key, since an entry made only by Entry keeps a
            // default guid field.
            lost.back().guid = it->first;
            it = connections_.erase(it);
            continue;
        }
        if (now >= entry.nextPingTime) {
            if (entry.pingEnabled) {
                SendPing(it->first, now);
            }
            // The schedule advances even with ping disabled, so GetQuietTime does not see that
            // entry as due on every pass.
            entry.nextPingTime = now + pingInterval_;
        }
        ++it;
    }
    // Listeners are told after the walk: they may call back into the manager.
    for (const Connection& entry : lost) {
        if (entry.listener) {
            entry.listener->OnConnectionClosed(entry.address, entry.guid, true);
        }
    }
}

// Suppose now is 10 s and one connection pings at 11 s and is lost at 15 s: that gives 1 s.
// Another connection due at 10.5 s lowers it to 0.5 s. An entry already due gives zero, and no
// connections give NothingPending.
vyx::TimeInterval RakNetConnectionsManager::GetQuietTime(vyx::TimePoint now) const {
    vyx::TimeInterval quiet = vyx::NothingPending();
    for (const auto& [guid, entry] : connections_) {
        const vyx::TimePoint due = std::min(entry.nextPingTime, entry.lossDeadline);
        if (due <= now) return vyx::TimeInterval();
        quiet = std::min(quiet, due - now);
    }
    return quiet;
}

void RakNetConnectionsManager::SendPing(const RakNet::RakNetGUID& guid, const vyx::TimePoint& now) {
    logger_.Trace("Sending ping to %s", guid.ToString().c_str());
    conn::PingMessage ping;
    // Elapsed time is clamped to zero if the clock reads earlier than startTime_. The 32-bit cast
    // keeps only the low bits once 2^32 ms have passed.
    const std::uint64_t elapsedMs = now >= startTime_ ? (now - startTime_).ToMilliseconds() : 0;
    ping.GetMessage().set_ping_time(static_cast<std::uint32_t>(elapsedMs));
    std::string bytes;
    ping.Serialize(bytes);
    Send(bytes, guid);
}

void RakNetConnectionsManager::Send(const std::string& bytes, const RakNet::RakNetGUID& guid) {
    if (rakPeerInterface == nullptr) {
        return;
    }
    // Reliable ordered on channel 0, to that guid alone. Does nothing when no peer is attached.
    rakPeerInterface->Send(bytes.data(), static_cast<int>(bytes.size()), RakNet::MEDIUM_PRIORITY,
                           RakNet::RELIABLE_ORDERED, 0, guid, false);
}

}  // namespace zentra::peer
