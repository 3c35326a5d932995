// Base of the peer's plug-ins. A plug-in is attached to one peer; the peer
// offers it every received packet and tells it of connection events. Every
// callback is made on the thread that calls RakPeerInterface::Receive, in the
// order the plug-ins were attached: first Update (once per Receive call), then
// for each packet the connection callback that goes with it and OnReceive.
#pragma once

#include "platform/raknet/RakNetTypes.h"

namespace RakNet {

class RakPeerInterface;

enum PluginReceiveResult {
    // The plug-in consumed the packet; the peer frees it.
    RR_STOP_PROCESSING_AND_DEALLOCATE = 0,
    // Offer the packet to the next plug-in, then to the caller of Receive.
    RR_CONTINUE_PROCESSING,
    // The plug-in keeps the packet and frees it later with DeallocatePacket.
    RR_STOP_PROCESSING
};

enum PI2_LostConnectionReason {
    // CloseConnection was called locally.
    LCR_CLOSED_BY_USER,
    // The remote system closed the connection.
    LCR_DISCONNECTION_NOTIFICATION,
    // Nothing was heard from the remote system within the time-out.
    LCR_CONNECTION_LOST
};

enum PI2_FailedConnectionAttemptReason {
    FCAR_CONNECTION_ATTEMPT_FAILED,
    FCAR_ALREADY_CONNECTED,
    FCAR_NO_FREE_INCOMING_CONNECTIONS,
    FCAR_SECURITY_PUBLIC_KEY_MISMATCH,
    FCAR_CONNECTION_BANNED,
    FCAR_INVALID_PASSWORD,
    FCAR_INCOMPATIBLE_PROTOCOL,
    FCAR_IP_RECENTLY_CONNECTED,
    FCAR_REMOTE_SYSTEM_REQUIRES_PUBLIC_KEY,
    FCAR_OUR_SYSTEM_REQUIRES_SECURITY,
    FCAR_PUBLIC_KEY_MISMATCH
};

class PluginInterface2 {
public:
    PluginInterface2() = default;
    PluginInterface2(const PluginInterface2&) = delete;
    PluginInterface2& operator=(const PluginInterface2&) = delete;
    virtual ~PluginInterface2() = default;

    virtual void OnAttach() {}
    virtual void OnDetach() {}
    // Called once at the start of every Receive call.
    virtual void Update() {}
    // Whether Update has deadlines to keep (attempts under way): an
    // application that otherwise calls Receive only when woken keeps calling
    // it at its shortest pace meanwhile. A plug-in whose Update acts on time
    // says so here.
    virtual bool HasTimedWork() const { return false; }
    virtual PluginReceiveResult OnReceive(Packet* /*packet*/) { return RR_CONTINUE_PROCESSING; }
    virtual void OnRakPeerStartup() {}
    virtual void OnRakPeerShutdown() {}
    virtual void OnClosedConnection(const SystemAddress& /*systemAddress*/,
                                    RakNetGUID /*rakNetGUID*/,
                                    PI2_LostConnectionReason /*lostConnectionReason*/) {}
    virtual void OnNewConnection(const SystemAddress& /*systemAddress*/, RakNetGUID /*rakNetGUID*/,
                                 bool /*isIncoming*/) {}
    virtual void OnFailedConnectionAttempt(
        Packet* /*packet*/, PI2_FailedConnectionAttemptReason /*failedConnectionAttemptReason*/) {}
    // This layer makes every callback from Receive, so no plug-in uses the
    // network thread.
    virtual bool UsesReliabilityLayer() const { return false; }

    RakPeerInterface* GetRakPeerInterface() const { return rakPeerInterface; }
    // Set by the peer when the plug-in is attached, cleared when detached.
    void SetRakPeerInterface(RakPeerInterface* peer) { rakPeerInterface = peer; }

protected:
    RakPeerInterface* rakPeerInterface = nullptr;
};

}  // namespace RakNet
