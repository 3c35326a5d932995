#include "tests/support/raknet/Facilitator.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/raknet/BitStream.h"
#include "platform/raknet/MessageIdentifiers.h"

namespace raknet_test {

using namespace RakNet;

// Port 0 from the value-initialised address lets bind pick a free port; getsockname then reads
// back which one, and that address becomes blackHole_.
FacilitatorRoles::FacilitatorRoles(FacilitatorScript script) : script_(script) {
    // A bound socket that never answers: where scripted punches go.
    blackHoleFd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in hole{};
    hole.sin_family = AF_INET;
    hole.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof hole;
    // Short-circuiting means bind and getsockname only run on a valid descriptor. On any failure
    // the descriptor is closed here, because the destructor does not run when a constructor
    // throws.
    if (blackHoleFd_ < 0 || ::bind(blackHoleFd_, reinterpret_cast<sockaddr*>(&hole), length) != 0 ||
        ::getsockname(blackHoleFd_, reinterpret_cast<sockaddr*>(&hole), &length) != 0) {
        if (blackHoleFd_ >= 0) ::close(blackHoleFd_);
        throw std::runtime_error("Facilitator: cannot open its silent socket");
    }
    blackHole_ = SystemAddress("127.0.0.1", ntohs(hole.sin_port));
}

FacilitatorRoles::~FacilitatorRoles() {
    ::close(blackHoleFd_);
}

void FacilitatorRoles::SetScript(FacilitatorScript script) {
    std::lock_guard lock(mutex_);
    script_ = script;
}

void FacilitatorRoles::AddProxyServer(UdpForwarder* server) {
    std::lock_guard lock(mutex_);
    servers_.push_back(server);
}

PluginReceiveResult FacilitatorRoles::OnReceive(Packet* packet) {
    // Empty or locally generated packets are passed on untouched, so other plug-ins and Receive
    // still see them.
    if (packet->length < 1 || packet->wasGeneratedLocally) return RR_CONTINUE_PROCESSING;
    if (packet->data[0] == ID_NAT_PUNCHTHROUGH_REQUEST) {
        handlePunchRequest(packet);
        return RR_STOP_PROCESSING_AND_DEALLOCATE;
    }
    // The length check comes before reading data[1], so a bare ID_UDP_PROXY_GENERAL byte is passed
    // on rather than read past its end.
    if (packet->data[0] == ID_UDP_PROXY_GENERAL && packet->length >= 2) {
        if (packet->data[1] == ID_UDP_PROXY_FORWARDING_REQUEST_FROM_CLIENT_TO_COORDINATOR) {
            handleForwardingRequest(packet);
            return RR_STOP_PROCESSING_AND_DEALLOCATE;
        }
        if (packet->data[1] == ID_UDP_PROXY_PING_SERVERS_REPLY_FROM_CLIENT_TO_COORDINATOR) {
            handlePingReply(packet);
            return RR_STOP_PROCESSING_AND_DEALLOCATE;
        }
    }
    // Any other message, including other proxy sub-ids, continues to later plug-ins.
    return RR_CONTINUE_PROCESSING;
}

Facilitator::Facilitator(std::uint64_t guid, FacilitatorScript script) : roles_(script) {
    peer_ = RakPeerInterface::GetInstance();
    SocketDescriptor descriptor(0, "127.0.0.1");
    // On failure the instance is destroyed before throwing, since ~Facilitator will not run for a
    // constructor that throws.
    if (peer_->Startup(64, &descriptor, 1, RakNetGUID(guid)) != RAKNET_STARTED) {
        RakPeerInterface::DestroyInstance(peer_);
        throw std::runtime_error("Facilitator: cannot start");
    }
    peer_->SetMaximumIncomingConnections(64);
    address_ = SystemAddress("127.0.0.1", peer_->GetMyBoundAddress().GetPort());
    // The roles are attached before the thread starts, so the first Receive already routes punch
    // and proxy messages to them.
    peer_->AttachPlugin(&roles_);
    thread_ = std::thread([this] { run(); });
}

Facilitator::~Facilitator() {
    // The thread is joined before any plug-in is detached, so no Receive call can overlap the
    // detaching or the peer's destruction.
    stop_.store(true);
    thread_.join();
    for (PluginInterface2* plugin : plugins_) peer_->DetachPlugin(plugin);
    peer_->DetachPlugin(&roles_);
    RakPeerInterface::DestroyInstance(peer_);
}

// Only queues the plug-in; run attaches it on the server thread in its next pass, at most about
// half a millisecond later.
void Facilitator::AttachPlugin(PluginInterface2* plugin) {
    std::lock_guard lock(mutex_);
    newPlugins_.push_back(plugin);
}

void Facilitator::run() {
    while (!stop_.load()) {
        {
            std::lock_guard lock(mutex_);
            for (PluginInterface2* plugin : newPlugins_) {
                peer_->AttachPlugin(plugin);
                plugins_.push_back(plugin);
            }
            newPlugins_.clear();
        }
        while (Packet* packet = peer_->Receive()) peer_->DeallocatePacket(packet);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

void FacilitatorRoles::handlePunchRequest(Packet* packet) {
    // Reads the packet bytes in place without copying; the first byte is the message id, which is
    // skipped.
    BitStream stream(packet->data, packet->length, false);
    stream.IgnoreBytes(1);
    RakNetGUID target;
    // The request must be exactly id plus GUID; any trailing byte makes it ignored with no answer.
    if (!stream.Read(target) || stream.GetNumberOfUnreadBytes() != 0) return;
    SystemAddress targetAddress = rakPeerInterface->GetSystemAddressFromGuid(target);
    // A target unknown to this peer gets an ID_NAT_TARGET_NOT_CONNECTED reply to the requester,
    // before the script is consulted.
    if (targetAddress == UNASSIGNED_SYSTEM_ADDRESS) {
        BitStream answer;
        answer.Write(static_cast<unsigned char>(ID_NAT_TARGET_NOT_CONNECTED));
        answer.Write(target);
        rakPeerInterface->Send(&answer, HIGH_PRIORITY, RELIABLE_ORDERED, 0, packet->guid, false);
        return;
    }
    bool fails = false;
    unsigned char refusal = 0;
    {
        std::lock_guard lock(mutex_);
        fails = script_.punchFails;
        refusal = script_.punchRefusal;
    }
    // A scripted refusal wins over punchFails: no orders are sent at all.
    if (refusal != 0) {
        BitStream answer;
        answer.Write(refusal);
        answer.Write(target);
        rakPeerInterface->Send(&answer, HIGH_PRIORITY, RELIABLE_ORDERED, 0, packet->guid, false);
        return;
    }
    // With punchFails set, each side is told to punch the silent socket, so both attempts time
    // out.
    SystemAddress forRequester = fails ? blackHole_ : targetAddress;
    SystemAddress forTarget = fails ? blackHole_ : packet->systemAddress;
    // Each order is [ID_NAT_CONNECT_AT_TIME][other side's GUID][address to punch][flag], sent
    // reliably to the GUID in to.
    auto order = [&](RakNetGUID to, RakNetGUID other, const SystemAddress& address,
                     unsigned char askedByReceiver) {
        BitStream message;
        message.Write(static_cast<unsigned char>(ID_NAT_CONNECT_AT_TIME));
        message.Write(other);
        message.Write(address);
        message.Write(askedByReceiver);
        rakPeerInterface->Send(&message, HIGH_PRIORITY, RELIABLE_ORDERED, 0, to, false);
    };
    // The requester gets flag 1 and the target flag 0.
    order(packet->guid, target, forRequester, 1);
    order(target, packet->guid, forTarget, 0);
}

void FacilitatorRoles::sendOutcome(unsigned char kind, const AddressOrGUID& to,
                                   const PendingForwarding& forwarding, RakNetGUID guid,
                                   const char* host, unsigned short port) {
    // Layout is [ID_UDP_PROXY_GENERAL][kind][source][target][guid], followed by a host string and
    // 16-bit port only when host is given.
    BitStream outcome;
    outcome.Write(static_cast<unsigned char>(ID_UDP_PROXY_GENERAL));
    outcome.Write(kind);
    outcome.Write(forwarding.source);
    outcome.Write(forwarding.target);
    outcome.Write(guid);
    if (host != nullptr) {
        outcome.Write(std::string(host));
        outcome.Write(static_cast<std::uint16_t>(port));
    }
    rakPeerInterface->Send(&outcome, HIGH_PRIORITY, RELIABLE_ORDERED, 0, to, false);
}

void FacilitatorRoles::handleForwardingRequest(Packet* packet) {
    BitStream stream(packet->data, packet->length, false);
    stream.IgnoreBytes(2);
    PendingForwarding forwarding;
    std::uint32_t timeout = 0;
    // A truncated request is dropped without any answer.
    if (!stream.Read(forwarding.source) || !stream.Read(forwarding.targetGuid) ||
        !stream.Read(timeout)) {
        return;
    }
    // An unassigned source means the requester's own address is the source.
    if (forwarding.source == UNASSIGNED_SYSTEM_ADDRESS) forwarding.source = packet->systemAddress;
    forwarding.timeoutMs = timeout;
    // Recorded before any refusal, so a test can read the time-out even when forwarding is
    // refused.
    lastTimeoutMs_.store(timeout);
    // May resolve to UNASSIGNED_SYSTEM_ADDRESS; that is only checked after the scripted outcomes,
    // so a script can mask it.
    forwarding.target = rakPeerInterface->GetSystemAddressFromGuid(forwarding.targetGuid);

    FacilitatorScript script;
    std::vector<UdpForwarder*> servers;
    {
        std::lock_guard lock(mutex_);
        script = script_;
        servers = servers_;
    }
    using Proxy = FacilitatorScript::Proxy;
    RakNetGUID target = forwarding.targetGuid;
    switch (script.proxy) {
        case Proxy::kNoServersOnline:
            return sendOutcome(ID_UDP_PROXY_NO_SERVERS_ONLINE, packet->guid, forwarding, target);
        case Proxy::kRecipientNotConnected:
            return sendOutcome(ID_UDP_PROXY_RECIPIENT_GUID_NOT_CONNECTED_TO_COORDINATOR,
                               packet->guid, forwarding, target);
        case Proxy::kAllServersBusy:
            return sendOutcome(ID_UDP_PROXY_ALL_SERVERS_BUSY, packet->guid, forwarding, target);
        case Proxy::kInProgress:
            // kInProgress reports the facilitator's own bound port as the proxy port.
            return sendOutcome(ID_UDP_PROXY_IN_PROGRESS, packet->guid, forwarding, target,
                               "127.0.0.1", rakPeerInterface->GetMyBoundAddress().GetPort());
        case Proxy::kForward:
            break;
    }
    if (forwarding.target == UNASSIGNED_SYSTEM_ADDRESS) {
        return sendOutcome(ID_UDP_PROXY_RECIPIENT_GUID_NOT_CONNECTED_TO_COORDINATOR, packet->guid,
                           forwarding, target);
    }
    if (servers.empty()) {
        return sendOutcome(ID_UDP_PROXY_NO_SERVERS_ONLINE, packet->guid, forwarding, target);
    }
    // Keyed by requester GUID: a second request from the same requester before its ping reply
    // replaces the first.
    pending_[packet->guid.g] = forwarding;
    BitStream ask;
    ask.Write(static_cast<unsigned char>(ID_UDP_PROXY_GENERAL));
    ask.Write(static_cast<unsigned char>(ID_UDP_PROXY_PING_SERVERS_FROM_COORDINATOR_TO_CLIENT));
    ask.Write(forwarding.source);
    ask.Write(forwarding.target);
    ask.Write(static_cast<std::uint16_t>(servers.size()));
    for (UdpForwarder* server : servers) ask.Write(server->GetServerAddress());
    rakPeerInterface->Send(&ask, HIGH_PRIORITY, RELIABLE_ORDERED, 0, packet->guid, false);
}

void FacilitatorRoles::handlePingReply(Packet* packet) {
    auto pending = pending_.find(packet->guid.g);
    // An entry is erased before the reply is parsed, so a malformed reply drops the pending
    // forwarding with no answer.
    if (pending == pending_.end()) return;
    PendingForwarding forwarding = pending->second;
    pending_.erase(pending);

    BitStream stream(packet->data, packet->length, false);
    stream.IgnoreBytes(2);
    SystemAddress source, target;
    std::uint16_t count = 0;
    // The source and target in the reply are read only to advance the stream; the stored
    // forwarding values are what is used.
    if (!stream.Read(source) || !stream.Read(target) || !stream.Read(count)) return;
    std::vector<std::pair<std::uint16_t, SystemAddress>> byPing;
    for (std::uint16_t i = 0; i < count; ++i) {
        SystemAddress server;
        std::uint16_t ping = 0;
        if (!stream.Read(server) || !stream.Read(ping)) return;
        byPing.emplace_back(ping, server);
    }
    // Orders by ping, lowest first: replies {40, A} and {10, B} try B before A.
    std::sort(byPing.begin(), byPing.end());
    std::vector<UdpForwarder*> servers;
    {
        std::lock_guard lock(mutex_);
        servers = servers_;
    }
    bool anyBusy = false;
    for (auto& [ping, address] : byPing) {
        auto server = std::find_if(servers.begin(), servers.end(), [&](UdpForwarder* s) {
            return s->GetServerAddress() == address;
        });
        // Addresses that do not match a registered server are skipped.
        if (server == servers.end()) continue;
        unsigned short port = 0;
        UdpForwarder::Result result = (*server)->StartForwarding(
            forwarding.source, forwarding.target, forwarding.timeoutMs, &port);
        // A busy server is remembered; any other non-ok result just moves on to the next server.
        if (result == UdpForwarder::Result::kAllBusy) anyBusy = true;
        if (result != UdpForwarder::Result::kOk) continue;
        // The requester is told the target's GUID, and the target is told the requester's GUID;
        // both get the port the chosen server opened.
        sendOutcome(ID_UDP_PROXY_FORWARDING_SUCCEEDED, packet->guid, forwarding,
                    forwarding.targetGuid, "127.0.0.1", port);
        sendOutcome(ID_UDP_PROXY_FORWARDING_NOTIFICATION, forwarding.targetGuid, forwarding,
                    packet->guid, "127.0.0.1", port);
        return;
    }
    // No server started: ALL_SERVERS_BUSY if any reported busy, otherwise NO_SERVERS_ONLINE,
    // including when no reply address matched.
    sendOutcome(anyBusy ? ID_UDP_PROXY_ALL_SERVERS_BUSY : ID_UDP_PROXY_NO_SERVERS_ONLINE,
                packet->guid, forwarding, forwarding.targetGuid);
}

}  // namespace raknet_test
