// NAT type detection, client side. Connected to a detection server, the
// client sends ID_NAT_TYPE_DETECTION_REQUEST; the server sends test datagrams
// from other addresses and ports, the client reports each one it receives
// over the connection (ID_NAT_TYPE_DETECTION_TEST_RECEIVED), and the server
// answers with ID_NAT_TYPE_DETECTION_RESULT [97][NATTypeDetectionResult].
// The result is passed on to the rest of the plug-in chain.
//
// Test datagram, after ID_OUT_OF_BAND_INTERNAL: [35]['T'][test number][nonce 32-bit];
// its report: [98][test number][nonce 32-bit].
#pragma once

#include "platform/raknet/NatTypeDetectionCommon.h"
#include "platform/raknet/PluginInterface2.h"
#include "platform/raknet/RakNetTypes.h"

namespace RakNet {

constexpr unsigned char NAT_TYPE_TEST_DATAGRAM = 'T';

class NatTypeDetectionClient : public PluginInterface2 {
public:
    // Starts a detection with a server this peer is connected to; does
    // nothing when not attached, not connected or already detecting.
    void DetectNATType(SystemAddress detectionServer);
    bool IsInProgress() const { return inProgress_; }

    PluginReceiveResult OnReceive(Packet* packet) override;
    void OnClosedConnection(const SystemAddress& systemAddress, RakNetGUID rakNetGUID,
                            PI2_LostConnectionReason reason) override;
    void OnDetach() override { inProgress_ = false; }

private:
    SystemAddress server_;
    bool inProgress_ = false;
};

}  // namespace RakNet
