#include "platform/raknet/NatPunchthroughClient.h"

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
    BitStream request;
    request.Write(static_cast<unsigned char>(ID_NAT_PUNCHTHROUGH_REQUEST));
    request.Write(destination);
    debug("requesting punch-through to %s", destination.ToString().c_str());
    return rakPeerInterface->Send(&request, HIGH_PRIORITY, RELIABLE_ORDERED, 0, facilitator,
                                  false) != 0;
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
    std::snprintf(externalPort, 16, "%u", static_cast<unsigned>(external.GetPort()));
    std::snprintf(internalPort, 16, "%u", static_cast<unsigned>(internal.GetPort()));
    return true;
}

void NatPunchthroughClient::Update() {
    if (rakPeerInterface == nullptr) return;
    Time now = GetTime();
    std::vector<std::uint64_t> expired;
    for (auto& [guid, session] : sessions_) {
        if (now >= session.deadline) {
            expired.push_back(guid);
        } else if (now >= session.nextPunch) {
            sendPunchDatagram(NAT_PUNCH_DATAGRAM, guid, session.address);
            session.nextPunch = now + configuration_.timeBetweenPunchAttemptsMs;
        }
    }
    for (std::uint64_t guid : expired) finish(guid, false, sessions_[guid].address);
}

PluginReceiveResult NatPunchthroughClient::OnReceive(Packet* packet) {
    if (packet->length < 1) return RR_CONTINUE_PROCESSING;
    switch (packet->data[0]) {
        case ID_NAT_CONNECT_AT_TIME:
            // Only the connected facilitator may start a punch.
            if (packet->wasGeneratedLocally || packet->guid == UNASSIGNED_RAKNET_GUID) {
                return RR_CONTINUE_PROCESSING;
            }
            startSession(packet);
            return RR_STOP_PROCESSING_AND_DEALLOCATE;
        case ID_NAT_TARGET_NOT_CONNECTED: {
            if (packet->wasGeneratedLocally || packet->guid == UNASSIGNED_RAKNET_GUID) {
                return RR_CONTINUE_PROCESSING;
            }
            BitStream stream(packet->data, packet->length, false);
            stream.IgnoreBytes(1);
            RakNetGUID target;
            if (!stream.Read(target) || target == UNASSIGNED_RAKNET_GUID) {
                return RR_STOP_PROCESSING_AND_DEALLOCATE;
            }
            debug("facilitator does not know %s", target.ToString().c_str());
            // The asking side fails at once rather than waiting for nothing.
            sessions_[target.g] = Session{UNASSIGNED_SYSTEM_ADDRESS, packet->systemAddress, true};
            finish(target.g, false, UNASSIGNED_SYSTEM_ADDRESS);
            return RR_STOP_PROCESSING_AND_DEALLOCATE;
        }
        case ID_OUT_OF_BAND_INTERNAL: {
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
            if (target != rakPeerInterface->GetMyGUID() || session == sessions_.end()) {
                return RR_STOP_PROCESSING_AND_DEALLOCATE;  // not a punch we expect
            }
            // A punch from the other side shows the path open; the answer
            // tells the other side, whose own punch may have come too early.
            if (packet->data[1] == NAT_PUNCH_DATAGRAM) {
                sendPunchDatagram(NAT_PUNCH_ANSWER, sender.g, packet->systemAddress);
            }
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
}

void NatPunchthroughClient::startSession(Packet* packet) {
    BitStream stream(packet->data, packet->length, false);
    stream.IgnoreBytes(1);
    RakNetGUID other;
    SystemAddress address;
    unsigned char askedByMe = 0;
    if (!stream.Read(other) || !stream.Read(address) || !stream.Read(askedByMe) ||
        stream.GetNumberOfUnreadBytes() != 0 || other == UNASSIGNED_RAKNET_GUID ||
        address == UNASSIGNED_SYSTEM_ADDRESS || address.GetPort() == 0) {
        debug("ignoring a malformed punch order from %s", packet->systemAddress.ToString().c_str());
        return;
    }
    Time now = GetTime();
    Session& session = sessions_[other.g];
    session.address = address;
    session.facilitator = packet->systemAddress;
    session.askedByMe = askedByMe != 0;
    session.deadline = now + configuration_.punchTimeoutMs;
    session.nextPunch = now;
    debug("punching %s at %s", other.ToString().c_str(), address.ToString().c_str());
    sendPunchDatagram(NAT_PUNCH_DATAGRAM, other.g, address);
    session.nextPunch = now + configuration_.timeBetweenPunchAttemptsMs;
}

void NatPunchthroughClient::finish(std::uint64_t guid, bool succeeded, SystemAddress address) {
    auto session = sessions_.find(guid);
    if (session == sessions_.end() || rakPeerInterface == nullptr) return;
    bool askedByMe = session->second.askedByMe;
    sessions_.erase(session);
    debug("punch-through to %llu %s", static_cast<unsigned long long>(guid),
          succeeded ? "succeeded" : "failed");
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
    std::string host = address.ToString(false);
    rakPeerInterface->SendOutOfBand(host.c_str(), address.GetPort(),
                                    reinterpret_cast<const char*>(datagram.GetData()),
                                    datagram.GetNumberOfBytesUsed());
}

void NatPunchthroughClient::debug(const char* format, ...) {
    if (debugInterface_ == nullptr) return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    debugInterface_->OnClientMessage(text);
}

}  // namespace RakNet
