/*
 * Runs the client side of one NAT type detection at a time. DetectNATType sends the request to a
 * connected server. Only if the send is accepted does it record that server and set inProgress_.
 * While the flag is set, OnReceive answers each test datagram with a report. The server's result
 * message or a closed connection to it clears the flag. Test datagrams are consumed whether or not
 * a detection runs.
 */
#include "platform/raknet/NatTypeDetectionClient.h"

#include "platform/raknet/BitStream.h"
#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/RakPeerInterface.h"

namespace RakNet {

void NatTypeDetectionClient::DetectNATType(SystemAddress detectionServer) {
    // Silently ignored when detached, already running or not yet connected; the caller can tell
    // only through IsInProgress.
    if (rakPeerInterface == nullptr || inProgress_ ||
        rakPeerInterface->GetConnectionState(detectionServer) != IS_CONNECTED) {
        return;
    }
    BitStream request;
    request.Write(static_cast<unsigned char>(ID_NAT_TYPE_DETECTION_REQUEST));
    // The server learns the local bound port here, which it may compare with the port it sees the
    // connection come from.
    request.Write(static_cast<std::uint16_t>(rakPeerInterface->GetMyBoundAddress().GetPort()));
    // Send returns 0 on failure, so the state changes only for a request that actually left.
    if (rakPeerInterface->Send(&request, HIGH_PRIORITY, RELIABLE_ORDERED, 0, detectionServer,
                               false) != 0) {
        server_ = detectionServer;
        inProgress_ = true;
    }
}

PluginReceiveResult NatTypeDetectionClient::OnReceive(Packet* packet) {
    // Guards the data[0] reads below against an empty packet.
    if (packet->length < 1) return RR_CONTINUE_PROCESSING;
    // Only a result from the server this detection was sent to counts; a looped-back copy from our
    // own GUID is marked wasGeneratedLocally and ignored. The result is not consumed, so the
    // application sees it too.
    if (packet->data[0] == ID_NAT_TYPE_DETECTION_RESULT && packet->systemAddress == server_ &&
        !packet->wasGeneratedLocally) {
        inProgress_ = false;
        return RR_CONTINUE_PROCESSING;
    }
    // Length 7 = message id + 'T' + test number + 4-byte nonce; the 5 bytes from data + 2 are
    // echoed back unchanged.
    if (packet->data[0] == ID_OUT_OF_BAND_INTERNAL && packet->length == 7 &&
        packet->data[1] == NAT_TYPE_TEST_DATAGRAM) {
        if (inProgress_) {
            BitStream report;
            report.Write(static_cast<unsigned char>(ID_NAT_TYPE_DETECTION_TEST_RECEIVED));
            report.Write(reinterpret_cast<const char*>(packet->data + 2), 5);
            rakPeerInterface->Send(&report, HIGH_PRIORITY, RELIABLE_ORDERED, 0, server_, false);
        }
        // Consumed even outside a detection so a late test datagram never reaches the application.
        return RR_STOP_PROCESSING_AND_DEALLOCATE;
    }
    return RR_CONTINUE_PROCESSING;
}

void NatTypeDetectionClient::OnClosedConnection(const SystemAddress& systemAddress, RakNetGUID,
                                                PI2_LostConnectionReason) {
    if (systemAddress == server_) inProgress_ = false;
}

}  // namespace RakNet
