/*
 * Runs the asking and the ordered side of a punch-through. OpenNAT records a Request keyed by the
 * target GUID and sends the ask. OnReceive turns a facilitator's order into a Session through
 * handleOrder and startSession, a refusal into failRequest, and the other side's datagram into
 * finish. Update re-sends punch datagrams on a timer and expires sessions and requests, and
 * OnClosedConnection fails those tied to a lost facilitator. Every outcome leaves through report
 * as a two-byte packet in the peer's queue. A request is erased when its order arrives, so
 * requests_ holds only asks still waiting.
 */
#include "platform/raknet/NatPunchthroughClient.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/raknet/BitStream.h"
#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/RakPeerInterface.h"

namespace RakNet {

bool NatPunchthroughClient::OpenNAT(RakNetGUID destination, const SystemAddress& facilitator) {
    if (rakPeerInterface == nullptr ||
        rakPeerInterface->GetConnectionState(facilitator) != IS_CONNECTED) {
        return false;
    }
    if (destination == UNASSIGNED_RAKNET_GUID ||
        (requests_.size() >= kMaxRequests && requests_.count(destination.g) == 0)) {
        return false;
    }
    BitStream request;
    request.Write(static_cast<unsigned char>(ID_NAT_PUNCHTHROUGH_REQUEST));
    request.Write(destination);
    debug("requesting punch-through to %s", destination.ToString().c_str());
    // The request is recorded only after the ask was sent, so no entry waits for an order that was
    // never asked for.
    if (rakPeerInterface->Send(&request, HIGH_PRIORITY, RELIABLE_ORDERED, 0, facilitator, false) ==
        0) {
        return false;
    }
    // Update fails the request if no order arrives within kOrderTimeoutMs (10 s) from now.
    requests_[destination.g] = Request{facilitator, GetTime() + kOrderTimeoutMs};
    // Once remembered, the same facilitator may also order the punches that other clients ask for
    // through it.
    AddFacilitator(facilitator);
    return true;
}

void NatPunchthroughClient::AddFacilitator(const SystemAddress& facilitator) {
    if (facilitator == UNASSIGNED_SYSTEM_ADDRESS || isFacilitator(facilitator)) return;
    // When the list is full, the entry pushed first is dropped. With 8 kept, a ninth facilitator
    // evicts the oldest.
    if (facilitators_.size() >= kMaxFacilitators) facilitators_.erase(facilitators_.begin());
    facilitators_.push_back(facilitator);
}

bool NatPunchthroughClient::isFacilitator(const SystemAddress& address) const {
    return std::find(facilitators_.begin(), facilitators_.end(), address) != facilitators_.end();
}

bool NatPunchthroughClient::GetUPNPPortMappings(char* externalPort, char* internalPort,
                                                const SystemAddress& natPunchthroughServerAddress) {
    if (rakPeerInterface == nullptr || externalPort == nullptr || internalPort == nullptr ||
        rakPeerInterface->GetConnectionState(natPunchthroughServerAddress) != IS_CONNECTED) {
        return false;
    }
    SystemAddress external = rakPeerInterface->GetExternalID(natPunchthroughServerAddress);
    SystemAddress internal = rakPeerInterface->GetMyBoundAddress();
    if (external == UNASSIGNED_SYSTEM_ADDRESS || internal == UNASSIGNED_SYSTEM_ADDRESS) {
        return false;
    }
    // Both buffers must hold at least 16 bytes, the size given to snprintf. A port needs at most 5
    // digits.
    std::snprintf(externalPort, 16, "%u", static_cast<unsigned>(external.GetPort()));
    std::snprintf(internalPort, 16, "%u", static_cast<unsigned>(internal.GetPort()));
    return true;
}

void NatPunchthroughClient::Update() {
    if (rakPeerInterface == nullptr) return;
    Time now = GetTime();
    std::vector<std::uint64_t> expired;
    // Expired ids are collected first because finish erases from sessions_, which would break this
    // loop. A session past its deadline gets no further datagram.
    for (auto& [guid, session] : sessions_) {
        if (now >= session.deadline) {
            expired.push_back(guid);
        } else if (now >= session.nextPunch) {
            sendPunchDatagram(NAT_PUNCH_DATAGRAM, guid, session.address);
            // The next punch is timed from now, not from the previous nextPunch, so a late Update
            // sends one datagram rather than a burst.
            session.nextPunch = now + configuration_.timeBetweenPunchAttemptsMs;
        }
    }
    // Every id here was taken from sessions_ just above, so the lookup finds the session. finish
    // takes the address by value because it erases that session.
    for (std::uint64_t guid : expired) finish(guid, false, sessions_[guid].address);

    std::vector<std::uint64_t> unanswered;
    for (auto& [guid, request] : requests_) {
        if (now >= request.deadline) unanswered.push_back(guid);
    }
    for (std::uint64_t guid : unanswered) {
        debug("facilitator never ordered the punch to %llu", static_cast<unsigned long long>(guid));
        failRequest(guid);
    }
}

void NatPunchthroughClient::failRequest(std::uint64_t guid) {
    auto request = requests_.find(guid);
    if (request == requests_.end()) return;
    requests_.erase(request);
    // Only OpenNAT creates requests, so the failure is always reported as asked by this side, with
    // no address.
    report(guid, false, true, UNASSIGNED_SYSTEM_ADDRESS);
}

PluginReceiveResult NatPunchthroughClient::OnReceive(Packet* packet) {
    // An empty packet has no id byte to inspect and is passed on untouched.
    if (packet->length < 1) return RR_CONTINUE_PROCESSING;
    switch (packet->data[0]) {
        case ID_NAT_CONNECT_AT_TIME:
            // Only a connected facilitator may start a punch.
            if (packet->wasGeneratedLocally || packet->guid == UNASSIGNED_RAKNET_GUID) {
                return RR_CONTINUE_PROCESSING;
            }
            handleOrder(packet);
            // The order is consumed even when handleOrder drops it, so a rejected order reaches no
            // later plug-in.
            return RR_STOP_PROCESSING_AND_DEALLOCATE;
        case ID_NAT_TARGET_NOT_CONNECTED: {
            if (packet->wasGeneratedLocally || packet->guid == UNASSIGNED_RAKNET_GUID) {
                return RR_CONTINUE_PROCESSING;
            }
            BitStream stream(packet->data, packet->length, false);
            stream.IgnoreBytes(1);
            RakNetGUID target;
            // A refusal without a readable target GUID is swallowed rather than passed on.
            if (!stream.Read(target) || target == UNASSIGNED_RAKNET_GUID) {
                return RR_STOP_PROCESSING_AND_DEALLOCATE;
            }
            // Only the answer to our own request, from the facilitator asked.
            auto request = requests_.find(target.g);
            if (request == requests_.end() ||
                request->second.facilitator != packet->systemAddress) {
                debug("ignoring a punch refusal from %s: no request to %s through it",
                      packet->systemAddress.ToString().c_str(), target.ToString().c_str());
                return RR_STOP_PROCESSING_AND_DEALLOCATE;
            }
            debug("facilitator does not know %s", target.ToString().c_str());
            // The asking side fails at once rather than waiting for nothing.
            failRequest(target.g);
            return RR_STOP_PROCESSING_AND_DEALLOCATE;
        }
        case ID_OUT_OF_BAND_INTERNAL: {
            // 18 bytes is the id, the sub-id and the two 8-byte GUIDs. Other out-of-band datagrams
            // pass on to other handlers. The length check also guarantees that both GUID reads
            // below succeed.
            if (packet->length != 18 ||
                (packet->data[1] != NAT_PUNCH_DATAGRAM && packet->data[1] != NAT_PUNCH_ANSWER)) {
                return RR_CONTINUE_PROCESSING;
            }
            BitStream stream(packet->data, packet->length, false);
            stream.IgnoreBytes(2);
            RakNetGUID sender, target;
            stream.Read(sender);
            stream.Read(target);
            auto session = sessions_.find(sender.g);
            // With no running session for the sender, this side never answers, so an unsolicited
            // datagram gets no reply.
            if (target != rakPeerInterface->GetMyGUID() || session == sessions_.end()) {
                return RR_STOP_PROCESSING_AND_DEALLOCATE;  // not a punch we expect
            }
            // A punch from the other side shows the path open; the answer
            // tells the other side, whose own punch may have come too early.
            if (packet->data[1] == NAT_PUNCH_DATAGRAM) {
                sendPunchDatagram(NAT_PUNCH_ANSWER, sender.g, packet->systemAddress);
            }
            // The result carries the address the datagram came from, which can differ from the
            // ordered one when the NAT mapped another port.
            finish(sender.g, true, packet->systemAddress);
            return RR_STOP_PROCESSING_AND_DEALLOCATE;
        }
        default:
            return RR_CONTINUE_PROCESSING;
    }
}

void NatPunchthroughClient::OnClosedConnection(const SystemAddress& systemAddress, RakNetGUID,
                                               PI2_LostConnectionReason) {
    // Punches coordinated by a facilitator that is gone fail now.
    std::vector<std::uint64_t> orphaned;
    for (auto& [guid, session] : sessions_) {
        if (session.facilitator == systemAddress) orphaned.push_back(guid);
    }
    for (std::uint64_t guid : orphaned) finish(guid, false, sessions_[guid].address);
    // Pending requests through the lost facilitator fail too, since no order for them can arrive
    // any more.
    std::vector<std::uint64_t> unanswered;
    for (auto& [guid, request] : requests_) {
        if (request.facilitator == systemAddress) unanswered.push_back(guid);
    }
    for (std::uint64_t guid : unanswered) failRequest(guid);
}

void NatPunchthroughClient::handleOrder(Packet* packet) {
    BitStream stream(packet->data, packet->length, false);
    stream.IgnoreBytes(1);
    RakNetGUID other;
    SystemAddress address;
    unsigned char askedByMe = 0;
    const SystemAddress& from = packet->systemAddress;
    // An order is exactly [id][GUID 8][address 6][asked 1], 16 bytes in all. Trailing bytes, an
    // unassigned GUID or address, or port 0 reject it.
    if (!stream.Read(other) || !stream.Read(address) || !stream.Read(askedByMe) ||
        stream.GetNumberOfUnreadBytes() != 0 || other == UNASSIGNED_RAKNET_GUID ||
        address == UNASSIGNED_SYSTEM_ADDRESS || address.GetPort() == 0) {
        debug("ignoring a malformed punch order from %s", from.ToString().c_str());
        return;
    }
    // A nonzero flag means the order answers this side's OpenNAT. It counts only for a request to
    // that same target through the same facilitator, and erasing the request makes a repeated
    // order be refused.
    if (askedByMe != 0) {
        auto request = requests_.find(other.g);
        if (request == requests_.end() || request->second.facilitator != from) {
            debug("ignoring a punch order from %s: no request to %s through it",
                  from.ToString().c_str(), other.ToString().c_str());
            return;
        }
        requests_.erase(request);
    } else if (!isFacilitator(from)) {
        debug("ignoring a punch order from %s: not a facilitator", from.ToString().c_str());
        return;
    }
    // A punch already running for the same GUID may be restarted even at the limit. When this side
    // asked, the refusal is reported, since its request was already erased and would otherwise
    // never end.
    if (sessions_.size() >= kMaxSessions && sessions_.count(other.g) == 0) {
        debug("ignoring a punch order from %s: too many punches running", from.ToString().c_str());
        if (askedByMe != 0) report(other.g, false, true, UNASSIGNED_SYSTEM_ADDRESS);
        return;
    }
    startSession(other.g, address, from, askedByMe != 0);
}

void NatPunchthroughClient::startSession(std::uint64_t other, const SystemAddress& address,
                                         const SystemAddress& facilitator, bool askedByMe) {
    Time now = GetTime();
    // operator[] reuses an existing session for the same GUID, so a repeated order restarts it
    // with a fresh deadline.
    Session& session = sessions_[other];
    session.address = address;
    session.facilitator = facilitator;
    session.askedByMe = askedByMe;
    session.deadline = now + configuration_.punchTimeoutMs;
    session.nextPunch = now;
    // The facilitator names the other side and its address: when it asked,
    // it connects from there next.
    if (!askedByMe) {
        rakPeerInterface->AnnounceConnection(RakNetGUID(other), address, kExpectConnectionMs);
    }
    debug("punching %llu at %s", static_cast<unsigned long long>(other),
          address.ToString().c_str());
    sendPunchDatagram(NAT_PUNCH_DATAGRAM, other, address);
    // The first datagram goes out at once and Update sends the rest. With the defaults and a
    // timely Update, datagrams go out at 0, 100, …, 2900 ms, which is 30 datagrams before the 3000
    // ms time-out.
    session.nextPunch = now + configuration_.timeBetweenPunchAttemptsMs;
}

void NatPunchthroughClient::finish(std::uint64_t guid, bool succeeded, SystemAddress address) {
    auto session = sessions_.find(guid);
    // An unknown GUID does nothing, so a late answer arriving after the punch already finished
    // reports nothing a second time.
    if (session == sessions_.end() || rakPeerInterface == nullptr) return;
    bool askedByMe = session->second.askedByMe;
    sessions_.erase(session);
    // The side that asked connects next, from the address the punch opened.
    if (succeeded && !askedByMe) {
        // The announcement is repeated with the address the punch actually opened, since the other
        // side will connect from there.
        rakPeerInterface->AnnounceConnection(RakNetGUID(guid), address, kExpectConnectionMs);
    }
    report(guid, succeeded, askedByMe, address);
}

void NatPunchthroughClient::report(std::uint64_t guid, bool succeeded, bool askedByMe,
                                   const SystemAddress& address) {
    if (rakPeerInterface == nullptr) return;
    debug("punch-through to %llu %s", static_cast<unsigned long long>(guid),
          succeeded ? "succeeded" : "failed");
    // The notice is [id][asked-by-me], with the GUID and address carried in the packet's fields.
    Packet* notice = rakPeerInterface->AllocatePacket(2);
    notice->data[0] = succeeded ? ID_NAT_PUNCHTHROUGH_SUCCEEDED : ID_NAT_PUNCHTHROUGH_FAILED;
    notice->data[1] = askedByMe ? 1 : 0;
    notice->guid = RakNetGUID(guid);
    notice->systemAddress = address;
    rakPeerInterface->PushBackPacket(notice, false);
}

void NatPunchthroughClient::sendPunchDatagram(unsigned char kind, std::uint64_t to,
                                              const SystemAddress& address) {
    BitStream datagram;
    datagram.Write(kind);
    datagram.Write(rakPeerInterface->GetMyGUID());
    datagram.Write(RakNetGUID(to));
    // The host is formatted without its port, which is passed separately.
    std::string host = address.ToString(false);
    rakPeerInterface->SendOutOfBand(host.c_str(), address.GetPort(),
                                    reinterpret_cast<const char*>(datagram.GetData()),
                                    datagram.GetNumberOfBytesUsed());
}

void NatPunchthroughClient::debug(const char* format, ...) {
    // With no debug interface set, nothing is formatted.
    if (debugInterface_ == nullptr) return;
    // Messages longer than 255 characters are truncated by vsnprintf.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    debugInterface_->OnClientMessage(text);
}

}  // namespace RakNet
