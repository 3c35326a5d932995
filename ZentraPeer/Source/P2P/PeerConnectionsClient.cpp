/*
 * Sets up connections between lobby members, with the lobby's server as helper. For each member to
 * reach, a NAT punch-through is requested when both NAT types allow one. Proxy forwarding is
 * requested instead when they do not, when the punch fails, or when the server refuses it. Each
 * route that yields an address is handed to the connections manager, whose listener objects call
 * back into the client on success, failure or closure. connectedPeers_ tracks who is connected and
 * punchRequests_ tracks which punches are pending. Failures and changes go to
 * IPeerConnectionsListener through the lobby context's registry.
 */
#include "ZentraPeer/Source/P2P/PeerConnectionsClient.h"

#include <vector>

#include "platform/raknet/BitStream.h"
#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/NatTypeDetectionCommon.h"
#include "platform/raknet/RakNetTime.h"
#include "platform/raknet/RakPeerInterface.h"

namespace zentra::common {

NatPunchthroughClientDebugInterface::NatPunchthroughClientDebugInterface(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot)
    : logger_("NatPunchthroughClientDebug", loggerRoot) {}

// RakNet may pass no text; an empty string is then logged instead of handing a null pointer to %s.
void NatPunchthroughClientDebugInterface::OnClientMessage(const char* msg) {
    logger_.Trace("%s", msg != nullptr ? msg : "");
}

NatPunchthroughServerDebugInterface::NatPunchthroughServerDebugInterface(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot)
    : logger_("NatPunchthroughServerDebug", loggerRoot) {}

void NatPunchthroughServerDebugInterface::OnServerMessage(const char* msg) {
    logger_.Trace("%s", msg != nullptr ? msg : "");
}

}  // namespace zentra::common

namespace zentra::peer {

namespace {

// Formats the address with its port after a colon, for log lines.
std::string ColonText(const RakNet::SystemAddress& address) {
    return address.ToString(true, ':');
}

// These are the server's replies when it cannot start a punch this peer asked for. The GUID that
// HandlePunchthroughRefusal reads follows the id byte.
bool IsPunchthroughRefusal(unsigned char id) {
    return id == RakNet::ID_NAT_TARGET_NOT_CONNECTED || id == RakNet::ID_NAT_TARGET_UNRESPONSIVE ||
           id == RakNet::ID_NAT_CONNECTION_TO_TARGET_LOST ||
           id == RakNet::ID_NAT_ALREADY_IN_PROGRESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// Listener objects: each holds a plain pointer back to the client, which
// outlives them as far as the connections manager is concerned.

class PeerConnectionsClient::IncommingConnectionListener
    : public IRakNetConnectionManager::IncommingConnectionListener {
public:
    // Receives connections other members open towards this peer, and forwards them with isIncoming
    // set.
    explicit IncommingConnectionListener(PeerConnectionsClient* client) : client_(client) {}
    void OnIncomingConnection(const RakNet::SystemAddress& address,
                              const RakNet::RakNetGUID& guid) override {
        client_->OnConnectionEstablished(address, guid, true);
    }

private:
    PeerConnectionsClient* client_;
};

class PeerConnectionsClient::OutgoingConnectionListener
    : public IRakNetConnectionManager::OutgoingConnectionListener {
public:
    // Passed with each Connect call by ConnectToPeer; it reports the outcome of attempts this peer
    // started.
    explicit OutgoingConnectionListener(PeerConnectionsClient* client) : client_(client) {}
    void OnConnectionEstablished(const RakNet::SystemAddress& address,
                                 const RakNet::RakNetGUID& guid) override {
        client_->OnConnectionEstablished(address, guid, false);
    }
    void OnConnectionFailed(const RakNet::SystemAddress& address,
                            const RakNet::RakNetGUID& expectedGuid,
                            RakNet::PI2_FailedConnectionAttemptReason reason) override {
        client_->OnConnectionFailed(address, expectedGuid, reason);
    }

private:
    PeerConnectionsClient* client_;
};

class PeerConnectionsClient::ConnectionStateListener
    : public IRakNetConnectionManager::ConnectionStateListener {
public:
    // Registered for each connected GUID in OnConnectionEstablished and unregistered in the
    // destructor.
    explicit ConnectionStateListener(PeerConnectionsClient* client) : client_(client) {}
    void OnConnectionClosed(const RakNet::SystemAddress& address, const RakNet::RakNetGUID& guid,
                            bool lost) override {
        client_->OnConnectionClosed(address, guid, lost);
    }

private:
    PeerConnectionsClient* client_;
};

// ---------------------------------------------------------------------------
// UDPProxyResultHandler

UDPProxyResultHandler::UDPProxyResultHandler(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                             PeerConnectionsClient* client)
    : logger_("UDPProxyResultHandler", loggerRoot), client_(client) {}

// Parses the proxy host and port. A null host or an address that does not parse is logged and
// returned as the unassigned address, which each caller takes as the signal to stop.
RakNet::SystemAddress UDPProxyResultHandler::ProxyAddress(const char* operation, const char* host,
                                                          unsigned short port) {
    RakNet::SystemAddress address(host != nullptr ? host : "", port);
    if (host == nullptr || address == RakNet::UNASSIGNED_SYSTEM_ADDRESS) {
        logger_.Error("%s: Failed to parse forwarding address: %s:%u", operation,
                      host != nullptr ? host : "", static_cast<unsigned>(port));
        return RakNet::UNASSIGNED_SYSTEM_ADDRESS;
    }
    return address;
}

// The proxy now forwards to the member this peer asked for, and the proxy's address becomes the
// address to connect to.
void UDPProxyResultHandler::OnForwardingSuccess(const char* proxyIPAddress,
                                                unsigned short proxyPort, RakNet::SystemAddress,
                                                RakNet::SystemAddress, RakNet::SystemAddress,
                                                RakNet::RakNetGUID targetGuid,
                                                RakNet::UDPProxyClient*) {
    const RakNet::SystemAddress address =
        ProxyAddress("OnForwardingSuccess", proxyIPAddress, proxyPort);
    if (address == RakNet::UNASSIGNED_SYSTEM_ADDRESS) {
        return;
    }
    logger_.Debug("OnForwardingSuccess: target=%s, address=%s", targetGuid.ToString().c_str(),
                  ColonText(address).c_str());
    client_->OnOutgoingForwardingEstablished(targetGuid, address);
}

// Another member had forwarding set up towards this peer. The client only logs it and starts no
// connection attempt from this side.
void UDPProxyResultHandler::OnForwardingNotification(const char* proxyIPAddress,
                                                     unsigned short proxyPort,
                                                     RakNet::SystemAddress, RakNet::SystemAddress,
                                                     RakNet::SystemAddress,
                                                     RakNet::RakNetGUID targetGuid,
                                                     RakNet::UDPProxyClient*) {
    const RakNet::SystemAddress address =
        ProxyAddress("OnForwardingNotification", proxyIPAddress, proxyPort);
    if (address == RakNet::UNASSIGNED_SYSTEM_ADDRESS) {
        return;
    }
    logger_.Debug("OnForwardingNotification: source=%s, address=%s", targetGuid.ToString().c_str(),
                  ColonText(address).c_str());
    client_->OnIncomingForwardingEstablished(targetGuid, address);
}

// With no proxy to use, the target is reported as a failure and no other route is tried.
void UDPProxyResultHandler::OnNoServersOnline(RakNet::SystemAddress, RakNet::SystemAddress,
                                              RakNet::SystemAddress, RakNet::RakNetGUID targetGuid,
                                              RakNet::UDPProxyClient*) {
    logger_.Debug("OnNoServersOnline: target=%s", targetGuid.ToString().c_str());
    client_->OnForwardingFailed(targetGuid, "NoServersOnline");
}

// Same outcome as no servers online, with its own reason text.
void UDPProxyResultHandler::OnRecipientNotConnected(RakNet::SystemAddress, RakNet::SystemAddress,
                                                    RakNet::SystemAddress,
                                                    RakNet::RakNetGUID targetGuid,
                                                    RakNet::UDPProxyClient*) {
    logger_.Debug("OnRecipientNotConnected: target=%s", targetGuid.ToString().c_str());
    client_->OnForwardingFailed(targetGuid, "Target is not connected to UdpProxyServer");
}

// Same outcome again: the target is reported as failed, with no retry.
void UDPProxyResultHandler::OnAllServersBusy(RakNet::SystemAddress, RakNet::SystemAddress,
                                             RakNet::SystemAddress, RakNet::RakNetGUID targetGuid,
                                             RakNet::UDPProxyClient*) {
    logger_.Debug("OnAllServersBusy: target=%s", targetGuid.ToString().c_str());
    client_->OnForwardingFailed(targetGuid, "AllServersBusy");
}

// This is an intermediate state, so it is only logged and listeners hear nothing.
void UDPProxyResultHandler::OnForwardingInProgress(const char* proxyIPAddress,
                                                   unsigned short proxyPort, RakNet::SystemAddress,
                                                   RakNet::SystemAddress, RakNet::SystemAddress,
                                                   RakNet::RakNetGUID targetGuid,
                                                   RakNet::UDPProxyClient*) {
    const RakNet::SystemAddress address =
        ProxyAddress("OnForwardingInProgress", proxyIPAddress, proxyPort);
    if (address == RakNet::UNASSIGNED_SYSTEM_ADDRESS) {
        return;
    }
    logger_.Debug("OnForwardingInProgress: target=%s, address=%s", targetGuid.ToString().c_str(),
                  ColonText(address).c_str());
}

// ---------------------------------------------------------------------------
// PeerConnectionsClient

PeerConnectionsClient::PeerConnectionsClient(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                             ILobbyClientContext* lobbyContext,
                                             std::uint32_t natType,
                                             IRakNetConnectionManager* connectionsManager)
    : logger_("PeerConnectionsClient", loggerRoot),
      lobbyContext_(lobbyContext),
      serverAddress_(lobbyContext->GetLobby()->GetServerAddress().ToSystemAddress()),
      natType_(natType),
      connectionsManager_(connectionsManager),
      punchDebug_(loggerRoot),
      natPunchthroughClient_(std::make_unique<RakNet::NatPunchthroughClient>()),
      udpProxyClient_(std::make_unique<RakNet::UDPProxyClient>()),
      proxyResultHandler_(std::make_unique<UDPProxyResultHandler>(loggerRoot, this)),
      incomingListener_(std::make_shared<IncommingConnectionListener>(this)),
      outgoingListener_(std::make_shared<OutgoingConnectionListener>(this)),
      stateListener_(std::make_shared<ConnectionStateListener>(this)) {
    // The debug interface and the result handler are members of this object, so they live at least
    // as long as the plug-ins that point to them.
    natPunchthroughClient_->SetDebugInterface(&punchDebug_);
    udpProxyClient_->SetResultHandler(proxyResultHandler_.get());
    // Seeding the set with the own id makes GetConnectedPeers include this peer; the destructor
    // skips that id when unregistering listeners.
    connectedPeers_.insert(lobbyContext_->GetLobbyMemberID());
    // Only the incoming listener is set once for all. The outgoing and state listeners are passed
    // per connection.
    connectionsManager_->SetIncomingConnectionListener(incomingListener_);
}

// Detaching this plug-in runs OnDetach, which detaches the punch-through and proxy plug-ins before
// the resets below destroy them. The proxy client is destroyed before its result handler, so it
// never points to a freed handler. State listeners are then unregistered only for members the
// manager still reports as connected.
PeerConnectionsClient::~PeerConnectionsClient() {
    if (rakPeerInterface != nullptr) {
        rakPeerInterface->DetachPlugin(this);
    }
    natPunchthroughClient_.reset();
    udpProxyClient_.reset();
    proxyResultHandler_.reset();
    const vyx::LobbyMemberID own = lobbyContext_->GetLobbyMemberID();
    for (const vyx::LobbyMemberID& member : connectedPeers_) {
        if (member != own && connectionsManager_->IsConnected(member.ToRakNetGUID())) {
            connectionsManager_->UnregisterConnectionStateListener(member.ToRakNetGUID());
        }
    }
}

// Runs once rakPeerInterface is set, so the sub-plug-ins share this plug-in's peer.
void PeerConnectionsClient::OnAttach() {
    rakPeerInterface->AttachPlugin(natPunchthroughClient_.get());
    rakPeerInterface->AttachPlugin(udpProxyClient_.get());
    // The server orders the punches and notifies the forwardings that other
    // members ask for towards us; those announce who connects from where.
    natPunchthroughClient_->AddFacilitator(serverAddress_);
    udpProxyClient_->AddCoordinator(serverAddress_);
    // Every member reaches this peer through a punch-through or a proxy that
    // the server announced; a member's id is no secret (ids are sequential
    // and in every lobby record), so an unannounced claim of one is never
    // taken, nor allowed to keep the real member out.
    rakPeerInterface->SetAnnouncedConnectionsOnly(true);
}

// Mirrors OnAttach for the two sub-plug-ins.
void PeerConnectionsClient::OnDetach() {
    rakPeerInterface->DetachPlugin(natPunchthroughClient_.get());
    rakPeerInterface->DetachPlugin(udpProxyClient_.get());
}

// A punch needs both NAT types to be known values below NAT_TYPE_COUNT and accepted by
// RakNet::CanConnect. For example, an unknown type on either side goes straight to proxy
// forwarding.
void PeerConnectionsClient::OpenConnectionWithPeer(const vyx::ZentraLobbyMemberInfo& member) {
    const auto otherNatType = static_cast<std::uint32_t>(member.GetNatType());
    const RakNet::RakNetGUID guid = member.GetMemberID().ToRakNetGUID();
    const bool canPunch =
        natType_ < RakNet::NAT_TYPE_COUNT && otherNatType < RakNet::NAT_TYPE_COUNT &&
        RakNet::CanConnect(static_cast<RakNet::NATTypeDetectionResult>(natType_),
                           static_cast<RakNet::NATTypeDetectionResult>(otherNatType));
    if (canPunch) {
        logger_.Info("Requesting NAT punch-through to %s (myNatType=%u, otherNatType=%u)",
                     member.ToString().c_str(), natType_, otherNatType);
        if (!natPunchthroughClient_->OpenNAT(guid, serverAddress_)) {
            logger_.Error("Failed to request to open NAT to %s: not connected to server",
                          member.GetMemberID().ToString().c_str());
            ReportFailure(member.GetMemberID(), "OpenNAT request failed");
            return;
        }
        // Marks the punch as pending, keyed by the raw GUID value. Its outcome or the server's
        // refusal removes the mark, and any later message for that GUID is ignored.
        punchRequests_.insert(guid.g);
        return;
    }
    logger_.Info(
        "NAT punch-through to %s will surly fail (myNatType=%u, otherNatType=%u); Requesting proxy "
        "forwarding",
        member.ToString().c_str(), natType_, otherNatType);
    if (!RequestForwarding(guid)) {
        logger_.Error("Failed to request forwarding to %s", member.ToString().c_str());
        ReportFailure(member.GetMemberID(), "Forwarding request failed");
    }
}

// Only asks RakNet to close, with a disconnect notice; connectedPeers_ is updated only in
// OnConnectionClosed, not here. Before attachment there is nothing to close.
void PeerConnectionsClient::CloseConnectionWithPeer(const vyx::LobbyMemberID& member) {
    logger_.Info("Closing connection with %s", member.ToString().c_str());
    if (rakPeerInterface == nullptr) {
        return;
    }
    rakPeerInterface->CloseConnection(member.ToRakNetGUID(), true, 0, RakNet::LOW_PRIORITY);
}

// Replaces the caller's list with a copy of the set, which holds this peer's own id from
// construction on.
void PeerConnectionsClient::GetConnectedPeers(std::list<vyx::LobbyMemberID>& peers) const {
    peers.clear();
    for (const vyx::LobbyMemberID& member : connectedPeers_) {
        peers.push_back(member);
    }
}

// Answers only while connected to the server. The two 16-byte buffers start as empty strings
// before the punch-through plug-in fills them.
bool PeerConnectionsClient::GetUPNPPortMappings(std::string& externalPort,
                                                std::string& internalPort) {
    if (rakPeerInterface == nullptr ||
        rakPeerInterface->GetConnectionState(serverAddress_) != RakNet::IS_CONNECTED) {
        return false;
    }
    char external[16] = {};
    char internal[16] = {};
    if (!natPunchthroughClient_->GetUPNPPortMappings(external, internal, serverAddress_)) {
        return false;
    }
    externalPort = external;
    internalPort = internal;
    return true;
}

// The server acts as coordinator and no explicit source address is given. The forwarding is
// bounded by kForwardingNoDataTimeoutMs without data.
bool PeerConnectionsClient::RequestForwarding(const RakNet::RakNetGUID& target) {
    return udpProxyClient_->RequestForwarding(serverAddress_, RakNet::UNASSIGNED_SYSTEM_ADDRESS,
                                              target, kForwardingNoDataTimeoutMs, nullptr);
}

// Sends the failure, with the lobby's current id, to the IPeerConnectionsListener listeners. It
// also covers failures that occur synchronously inside a request.
void PeerConnectionsClient::ReportFailure(const vyx::LobbyMemberID& member,
                                          const std::string& reason) {
    const vyx::LobbyID lobbyId = lobbyContext_->GetLobby()->GetLobbyID();
    lobbyContext_->GetListenerRegistry()->NotifyListeners<common::IPeerConnectionsListener>(
        [&](common::IPeerConnectionsListener* listener) {
            listener->OnConnectionWithPeerFailed(lobbyId, member, reason);
        });
}

// The last step of both routes, using the punched address or the proxy address with the expected
// GUID. If the manager refuses the attempt it is reported at once; a later failure arrives through
// OnConnectionFailed.
void PeerConnectionsClient::ConnectToPeer(const RakNet::RakNetGUID& guid,
                                          const RakNet::SystemAddress& address) {
    logger_.Info("Trying to connect to %s: address=%s", guid.ToString().c_str(),
                 ColonText(address).c_str());
    if (!connectionsManager_->Connect(address, outgoingListener_, guid)) {
        ReportFailure(vyx::LobbyMemberID(guid.g), "Failed to connect");
    }
}

// Punch outcomes are consumed here, while refusals are handled and still passed on. Proxy pongs
// and proxy lists are only logged, and empty packets are passed on untouched.
RakNet::PluginReceiveResult PeerConnectionsClient::OnReceive(RakNet::Packet* packet) {
    if (packet->length < 1) {
        return RakNet::RR_CONTINUE_PROCESSING;
    }
    const unsigned char id = packet->data[0];
    if (id == RakNet::ID_NAT_PUNCHTHROUGH_FAILED || id == RakNet::ID_NAT_PUNCHTHROUGH_SUCCEEDED) {
        HandlePunchthroughOutcome(packet);
        return RakNet::RR_STOP_PROCESSING_AND_DEALLOCATE;
    }
    if (IsPunchthroughRefusal(id)) {
        HandlePunchthroughRefusal(packet);
        return RakNet::RR_CONTINUE_PROCESSING;
    }
    if (id == RakNet::ID_UNCONNECTED_PONG) {
        LogProxyPong(packet);
    } else if (id == RakNet::ID_UDP_PROXY_GENERAL && packet->length >= 2 &&
               packet->data[1] == RakNet::ID_UDP_PROXY_PING_SERVERS_FROM_COORDINATOR_TO_CLIENT) {
        LogProxiesToPing(packet);
    }
    return RakNet::RR_CONTINUE_PROCESSING;
}

void PeerConnectionsClient::HandlePunchthroughOutcome(RakNet::Packet* packet) {
    if (packet->length < 2) {
        logger_.Warning("Received broken NAT_PUNCHTHROUGH packet from %s. Ignoring",
                        packet->guid.ToString().c_str());
        return;
    }
    if (packet->data[1] == 0) {
        return;  // the other side asked; it connects to us
    }
    const RakNet::RakNetGUID guid = packet->guid;
    // Outcomes for a member whose punch already ended (refused by the
    // facilitator and sent to the proxy) are stale.
    if (punchRequests_.erase(guid.g) == 0) {
        logger_.Debug("Ignoring NAT punch-through outcome for %s: no punch-through pending",
                      guid.ToString().c_str());
        return;
    }
    // A punched address is used directly. A failed punch falls back to proxy forwarding, the same
    // way a refusal does.
    if (packet->data[0] == RakNet::ID_NAT_PUNCHTHROUGH_SUCCEEDED) {
        logger_.Info("Succeeded with NAT punch-through to %s: address=%s", guid.ToString().c_str(),
                     ColonText(packet->systemAddress).c_str());
        ConnectToPeer(guid, packet->systemAddress);
        return;
    }
    logger_.Warning("Failed with NAT punch-through to %s; requesting proxy forwarding",
                    guid.ToString().c_str());
    if (!RequestForwarding(guid)) {
        logger_.Error("Failed to request forwarding to %s after NAT punch-through failed",
                      guid.ToString().c_str());
        ReportFailure(vyx::LobbyMemberID(guid.g), "Forwarding request failed");
    }
}

void PeerConnectionsClient::HandlePunchthroughRefusal(RakNet::Packet* packet) {
    // Only the server we asked may refuse, and only a punch we asked for.
    if (packet->wasGeneratedLocally || packet->systemAddress != serverAddress_) {
        return;
    }
    // Reads the target GUID after the id byte. A short packet, or a GUID with no pending punch, is
    // ignored, and erasing the mark makes a repeated refusal a no-op.
    RakNet::BitStream stream(packet->data, packet->length, false);
    stream.IgnoreBytes(1);
    RakNet::RakNetGUID target;
    if (!stream.Read(target) || punchRequests_.erase(target.g) == 0) {
        return;
    }
    logger_.Warning(
        "NAT punch-through to %s refused by the server (message %u); requesting proxy forwarding",
        target.ToString().c_str(), static_cast<unsigned>(packet->data[0]));
    if (!RequestForwarding(target)) {
        logger_.Error("Failed to request forwarding to %s after NAT punch-through failed",
                      target.ToString().c_str());
        ReportFailure(vyx::LobbyMemberID(target.g), "Forwarding request failed");
    }
}

// The pong's first field is read as the send time, and the ping is its difference from now. For
// example, sent 1000 and now 1042 give 42, while a missing or future time leaves 0.
void PeerConnectionsClient::LogProxyPong(RakNet::Packet* packet) {
    RakNet::BitStream stream(packet->data, packet->length, false);
    stream.IgnoreBytes(1);
    RakNet::Time sent = 0;
    long long ping = 0;
    const RakNet::Time now = RakNet::GetTime();
    if (stream.Read(sent) && sent < now) {
        ping = static_cast<long long>(now - sent);
    }
    logger_.Info("Received ping response from proxy %s: ping=%lld",
                 ColonText(packet->systemAddress).c_str(), ping);
}

// Skips the message id and the proxy sub-id, then reads source, target and a proxy count. The
// count logged is the announced one, even when fewer addresses could be read.
void PeerConnectionsClient::LogProxiesToPing(RakNet::Packet* packet) {
    RakNet::BitStream stream(packet->data, packet->length, false);
    stream.IgnoreBytes(2);
    RakNet::SystemAddress source;
    RakNet::SystemAddress target;
    std::uint16_t count = 0;
    if (!stream.Read(source) || !stream.Read(target) || !stream.Read(count)) {
        return;
    }
    std::string servers;
    for (std::uint16_t i = 0; i < count; ++i) {
        RakNet::SystemAddress server;
        if (!stream.Read(server)) {
            break;  // a short list is logged as far as it goes
        }
        if (!servers.empty()) {
            servers += ", ";
        }
        servers += ColonText(server);
    }
    logger_.Info("Forwarding request from %s to %s: Received %llu proxies to ping (%s)",
                 ColonText(source).c_str(), ColonText(target).c_str(),
                 static_cast<unsigned long long>(count), servers.c_str());
}

// The proxy address replaces the member's own address as the one to connect to.
void PeerConnectionsClient::OnOutgoingForwardingEstablished(const RakNet::RakNetGUID& target,
                                                            const RakNet::SystemAddress& proxy) {
    logger_.Info("Successfully established outgoing forwarding to %s: address=%s",
                 target.ToString().c_str(), ColonText(proxy).c_str());
    ConnectToPeer(target, proxy);
}

// Only logged, since no connection attempt is started from this side.
void PeerConnectionsClient::OnIncomingForwardingEstablished(const RakNet::RakNetGUID& source,
                                                            const RakNet::SystemAddress& proxy) {
    logger_.Info("Successfully established incoming forwarding from %s: address=%s",
                 source.ToString().c_str(), ColonText(proxy).c_str());
}

// Every proxy failure reported by the result handler ends here, with the handler's reason text and
// no further fallback.
void PeerConnectionsClient::OnForwardingFailed(const RakNet::RakNetGUID& target,
                                               const char* reason) {
    logger_.Error("Failed to establish outgoing forwarding to %s: reason=%s",
                  target.ToString().c_str(), reason);
    ReportFailure(vyx::LobbyMemberID(target.g), reason);
}

// Shared by incoming and outgoing connections. It records the member, tells the listeners, then
// registers for this GUID's closures so that OnConnectionClosed can follow.
void PeerConnectionsClient::OnConnectionEstablished(const RakNet::SystemAddress& address,
                                                    const RakNet::RakNetGUID& guid,
                                                    bool isIncoming) {
    logger_.Info(isIncoming ? "Established incomming connection with %s: address=%s"
                            : "Established outgoing connection with %s: address=%s",
                 guid.ToString().c_str(), ColonText(address).c_str());
    // Member ids and RakNet GUIDs share the 64-bit value, so guid.g gives the member id.
    const vyx::LobbyMemberID member(guid.g);
    connectedPeers_.insert(member);
    const vyx::LobbyID lobbyId = lobbyContext_->GetLobby()->GetLobbyID();
    lobbyContext_->GetListenerRegistry()->NotifyListeners<common::IPeerConnectionsListener>(
        [&](common::IPeerConnectionsListener* listener) {
            listener->OnConnectionWithPeerEstablished(lobbyId, member, isIncoming);
        });
    connectionsManager_->RegisterConnectionStateListener(guid, stateListener_);
}

// An attempt the manager accepted did not complete. Listeners get the generic reason, and the
// RakNet reason appears only in the log.
void PeerConnectionsClient::OnConnectionFailed(const RakNet::SystemAddress& address,
                                               const RakNet::RakNetGUID& guid,
                                               RakNet::PI2_FailedConnectionAttemptReason reason) {
    const vyx::LobbyMemberID member(guid.g);
    logger_.Error("Failed to establish connection with %s: address=%s, reason=%u",
                  member.ToString().c_str(), address.ToString(true, '|').c_str(),
                  static_cast<unsigned>(reason));
    ReportFailure(member, "Failed to connect");
}

// A closure for a GUID not in connectedPeers_ is only warned about, with no listener call. For a
// known peer, lost picks the log level, the member is removed, and lost is passed on to the
// listeners.
void PeerConnectionsClient::OnConnectionClosed(const RakNet::SystemAddress& address,
                                               const RakNet::RakNetGUID& guid, bool lost) {
    const vyx::LobbyMemberID member(guid.g);
    if (connectedPeers_.count(member) == 0) {
        logger_.Warning("%s connection with unknown entity %s: address=%s",
                        lost ? "Lost" : "Closed", guid.ToString().c_str(),
                        ColonText(address).c_str());
        return;
    }
    if (lost) {
        logger_.Error("Lost connection with peer %s: address=%s", guid.ToString().c_str(),
                      ColonText(address).c_str());
    } else {
        logger_.Info("Closed connection with peer %s: address=%s", guid.ToString().c_str(),
                     ColonText(address).c_str());
    }
    connectedPeers_.erase(member);
    const vyx::LobbyID lobbyId = lobbyContext_->GetLobby()->GetLobbyID();
    lobbyContext_->GetListenerRegistry()->NotifyListeners<common::IPeerConnectionsListener>(
        [&](common::IPeerConnectionsListener* listener) {
            listener->OnConnectionWithPeerClosed(lobbyId, member, lost);
        });
}

}  // namespace zentra::peer
