/*
 * Asks proxy coordinators to set up UDP forwarding to a peer and reports each answer to the result
 * handler. RequestForwarding sends the request to a connected coordinator and records a Request
 * with a deadline. OnReceive sends the coordinator's ask to ping servers to startPingRound, which
 * pings every listed server; pongs then fill in that round's times. Update closes each round once
 * it is complete or timed out, replies to the coordinator with the times, and drops expired
 * requests. handleOutcome matches answers to pending requests, or for a notification announces the
 * expected proxied connection, before calling the handler.
 */
#include "platform/raknet/UDPProxyClient.h"

#include <algorithm>
#include <string>

#include <arpa/inet.h>

#include "platform/raknet/BitStream.h"
#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/RakPeerInterface.h"

namespace RakNet {
namespace {

// A coordinator names at most this many proxy servers to ping.
constexpr std::uint16_t kMaxServers = 64;
// Marks a server with no answer; measured pings are capped at 65534 so they never collide with it.
constexpr unsigned short kUnanswered = 65535;

}  // namespace

bool UDPProxyClient::RequestForwarding(SystemAddress proxyCoordinator, SystemAddress sourceAddress,
                                       RakNetGUID targetGuid, TimeMS timeoutOnNoDataMS,
                                       BitStream* serverSelectionBitstream) {
    // Needs an attached peer, an assigned target GUID and a coordinator already connected.
    if (rakPeerInterface == nullptr || targetGuid == UNASSIGNED_RAKNET_GUID ||
        rakPeerInterface->GetConnectionState(proxyCoordinator) != IS_CONNECTED) {
        return false;
    }
    Request* pending = findRequest(proxyCoordinator, targetGuid);
    // A repeat for the same coordinator and target reuses its entry, so it passes even at
    // kMaxRequests; only a new pair is refused at the cap.
    if (pending == nullptr && requests_.size() >= kMaxRequests) return false;
    BitStream request;
    request.Write(static_cast<unsigned char>(ID_UDP_PROXY_GENERAL));
    request.Write(
        static_cast<unsigned char>(ID_UDP_PROXY_FORWARDING_REQUEST_FROM_CLIENT_TO_COORDINATOR));
    request.Write(sourceAddress);
    request.Write(targetGuid);
    request.Write(static_cast<std::uint32_t>(timeoutOnNoDataMS));
    if (serverSelectionBitstream != nullptr) request.Write(*serverSelectionBitstream);
    // A zero from Send means nothing was queued, so no request is recorded.
    if (rakPeerInterface->Send(&request, MEDIUM_PRIORITY, RELIABLE_ORDERED, 0, proxyCoordinator,
                               false) == 0) {
        return false;
    }
    Time deadline = GetTime() + kRequestTimeoutMs;
    // Records the coordinator so that forwarding notifications from it are accepted later.
    AddCoordinator(proxyCoordinator);
    // A repeat resets the deadline and the pinged flag, so the next ping ask from this coordinator
    // can claim it again.
    if (pending != nullptr) {
        *pending = Request{proxyCoordinator, targetGuid, deadline, false};
    } else {
        requests_.push_back(Request{proxyCoordinator, targetGuid, deadline, false});
    }
    return true;
}

void UDPProxyClient::AddCoordinator(const SystemAddress& coordinator) {
    if (coordinator == UNASSIGNED_SYSTEM_ADDRESS ||
        std::find(coordinators_.begin(), coordinators_.end(), coordinator) != coordinators_.end()) {
        return;
    }
    // At the cap the oldest coordinator is evicted to make room.
    if (coordinators_.size() >= kMaxCoordinators) coordinators_.erase(coordinators_.begin());
    coordinators_.push_back(coordinator);
}

UDPProxyClient::Request* UDPProxyClient::findRequest(const SystemAddress& coordinator,
                                                     const RakNetGUID& target) {
    for (Request& request : requests_) {
        if (request.coordinator == coordinator && request.target == target) return &request;
    }
    return nullptr;
}

void UDPProxyClient::Update() {
    if (rakPeerInterface == nullptr) return;
    Time now = GetTime();
    std::vector<PingRound> done;
    // A round ends when every listed server has answered or pingTimeoutMs_ has passed since it
    // started; it is copied out because erase_if destroys it, and replied to after the erase.
    std::erase_if(pingRounds_, [&](const PingRound& round) {
        bool complete =
            round.pings.size() >= round.servers.size() || now - round.started >= pingTimeoutMs_;
        if (complete) done.push_back(round);
        return complete;
    });
    for (const PingRound& round : done) replyPings(round);
    // Expired requests vanish without any call to the result handler.
    std::erase_if(requests_, [&](const Request& request) { return now >= request.deadline; });
}

PluginReceiveResult UDPProxyClient::OnReceive(Packet* packet) {
    if (packet->length < 1) return RR_CONTINUE_PROCESSING;
    // The pong carries the id byte and then an 8-byte send time, hence at least 9 bytes.
    if (packet->data[0] == ID_UNCONNECTED_PONG && packet->length >= 9) {
        // A proxy server answering our ping: note its round-trip time.
        BitStream stream(packet->data, packet->length, false);
        stream.IgnoreBytes(1);
        Time sent = 0;
        stream.Read(sent);
        Time now = GetTime();
        for (PingRound& round : pingRounds_) {
            if (std::find(round.servers.begin(), round.servers.end(), packet->systemAddress) ==
                round.servers.end()) {
                continue;
            }
            // A send time later than now counts as 0; a 70000 ms round trip is stored as 65534.
            Time ping = now >= sent ? now - sent : 0;
            // Every open round that lists this server takes the time, and a later pong overwrites
            // an earlier one.
            round.pings[packet->systemAddress] =
                static_cast<unsigned short>(std::min<Time>(ping, kUnanswered - 1));
        }
        return RR_CONTINUE_PROCESSING;
    }
    if (packet->data[0] != ID_UDP_PROXY_GENERAL || packet->length < 2) {
        return RR_CONTINUE_PROCESSING;
    }
    // Proxy messages count only from a connected coordinator.
    if (packet->wasGeneratedLocally || packet->guid == UNASSIGNED_RAKNET_GUID) {
        return RR_CONTINUE_PROCESSING;
    }
    switch (packet->data[1]) {
        case ID_UDP_PROXY_PING_SERVERS_FROM_COORDINATOR_TO_CLIENT:
            startPingRound(packet);
            return RR_STOP_PROCESSING_AND_DEALLOCATE;
        case ID_UDP_PROXY_FORWARDING_SUCCEEDED:
        case ID_UDP_PROXY_FORWARDING_NOTIFICATION:
        case ID_UDP_PROXY_NO_SERVERS_ONLINE:
        case ID_UDP_PROXY_RECIPIENT_GUID_NOT_CONNECTED_TO_COORDINATOR:
        case ID_UDP_PROXY_ALL_SERVERS_BUSY:
        case ID_UDP_PROXY_IN_PROGRESS:
            handleOutcome(packet);
            return RR_STOP_PROCESSING_AND_DEALLOCATE;
        default:
            return RR_CONTINUE_PROCESSING;
    }
}

void UDPProxyClient::startPingRound(Packet* packet) {
    BitStream stream(packet->data, packet->length, false);
    stream.IgnoreBytes(2);
    PingRound round;
    std::uint16_t count = 0;
    // After the two id bytes come the source, the target, a 16-bit count and the servers, at six
    // bytes each: three servers need exactly 18 unread bytes, or the ask is ignored.
    if (!stream.Read(round.source) || !stream.Read(round.target) || !stream.Read(count) ||
        count > kMaxServers || stream.GetNumberOfUnreadBytes() != count * 6u) {
        return;
    }
    // The ask carries addresses, not the target GUID: it answers the one
    // request through this coordinator whose round has not started.
    Request* request = nullptr;
    for (Request& candidate : requests_) {
        // The first request in list order through this coordinator that is not yet pinged is
        // claimed.
        if (candidate.coordinator == packet->systemAddress && !candidate.pinged) {
            request = &candidate;
            break;
        }
    }
    // An ask with no matching request sends no pings and starts no round.
    if (request == nullptr) return;
    request->pinged = true;
    for (std::uint16_t i = 0; i < count; ++i) {
        SystemAddress server;
        // The length check above already guarantees room for all count addresses.
        stream.Read(server);
        round.servers.push_back(server);
    }
    round.coordinator = packet->systemAddress;
    round.started = GetTime();
    for (const SystemAddress& server : round.servers) {
        std::string host = server.ToString(false);
        // Each answer comes back as ID_UNCONNECTED_PONG through OnReceive.
        rakPeerInterface->Ping(host.c_str(), server.GetPort(), false);
    }
    pingRounds_.push_back(std::move(round));
}

void UDPProxyClient::replyPings(const PingRound& round) {
    BitStream reply;
    reply.Write(static_cast<unsigned char>(ID_UDP_PROXY_GENERAL));
    reply.Write(
        static_cast<unsigned char>(ID_UDP_PROXY_PING_SERVERS_REPLY_FROM_CLIENT_TO_COORDINATOR));
    reply.Write(round.source);
    reply.Write(round.target);
    reply.Write(static_cast<std::uint16_t>(round.servers.size()));
    for (const SystemAddress& server : round.servers) {
        auto ping = round.pings.find(server);
        reply.Write(server);
        // Servers keep the order of the ask, each followed by its time or kUnanswered.
        reply.Write(
            static_cast<std::uint16_t>(ping != round.pings.end() ? ping->second : kUnanswered));
    }
    // The round is already removed, so a failed send is not retried.
    rakPeerInterface->Send(&reply, MEDIUM_PRIORITY, RELIABLE_ORDERED, 0, round.coordinator, false);
}

void UDPProxyClient::handleOutcome(Packet* packet) {
    unsigned char kind = packet->data[1];
    BitStream stream(packet->data, packet->length, false);
    stream.IgnoreBytes(2);
    SystemAddress source, target;
    RakNetGUID guid;
    // Source, target and GUID come first; proxy kinds add a host string and port, and any trailing
    // byte rejects the message.
    if (!stream.Read(source) || !stream.Read(target) || !stream.Read(guid)) return;
    bool withProxy = kind == ID_UDP_PROXY_FORWARDING_SUCCEEDED ||
                     kind == ID_UDP_PROXY_FORWARDING_NOTIFICATION ||
                     kind == ID_UDP_PROXY_IN_PROGRESS;
    std::string host;
    std::uint16_t port = 0;
    if (withProxy && (!stream.Read(host) || !stream.Read(port) || host.size() > 64)) return;
    if (stream.GetNumberOfUnreadBytes() != 0) return;
    SystemAddress coordinator = packet->systemAddress;
    // A notification answers no request of ours, so it consumes no Request entry.
    if (kind == ID_UDP_PROXY_FORWARDING_NOTIFICATION) {
        // The other side asked and connects through the proxy next; only a
        // coordinator we trust may say so.
        if (std::find(coordinators_.begin(), coordinators_.end(), coordinator) ==
            coordinators_.end()) {
            return;
        }
        // A numeric address only: a name from a peer is never looked up.
        in_addr parsed{};
        // inet_pton accepts only dotted IPv4 text, and a zero port is rejected.
        if (inet_pton(AF_INET, host.c_str(), &parsed) == 1 && port != 0) {
            SystemAddress proxy;
            proxy.ip = parsed.s_addr;
            proxy.port = port;
            // Tells the peer to expect guid connecting from the proxy address within
            // kExpectConnectionMs.
            rakPeerInterface->AnnounceConnection(guid, proxy, kExpectConnectionMs);
        }
    } else {
        // An answer: only to our own request, from the coordinator asked.
        Request* request = findRequest(coordinator, guid);
        if (request == nullptr) return;
        std::erase_if(requests_, [&](const Request& r) { return &r == request; });
    }
    // The request is already consumed, even when no handler is set.
    if (resultHandler_ == nullptr) return;
    // For kinds without a proxy, host stays empty and port stays 0.
    switch (kind) {
        case ID_UDP_PROXY_FORWARDING_SUCCEEDED:
            resultHandler_->OnForwardingSuccess(host.c_str(), port, coordinator, source, target,
                                                guid, this);
            break;
        case ID_UDP_PROXY_FORWARDING_NOTIFICATION:
            resultHandler_->OnForwardingNotification(host.c_str(), port, coordinator, source,
                                                     target, guid, this);
            break;
        case ID_UDP_PROXY_NO_SERVERS_ONLINE:
            resultHandler_->OnNoServersOnline(coordinator, source, target, guid, this);
            break;
        case ID_UDP_PROXY_RECIPIENT_GUID_NOT_CONNECTED_TO_COORDINATOR:
            resultHandler_->OnRecipientNotConnected(coordinator, source, target, guid, this);
            break;
        case ID_UDP_PROXY_ALL_SERVERS_BUSY:
            resultHandler_->OnAllServersBusy(coordinator, source, target, guid, this);
            break;
        case ID_UDP_PROXY_IN_PROGRESS:
            resultHandler_->OnForwardingInProgress(host.c_str(), port, coordinator, source, target,
                                                   guid, this);
            break;
        default:
            break;
    }
}

}  // namespace RakNet
