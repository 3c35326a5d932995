// The peer: one UDP socket, connections to other peers identified by 64-bit
// GUIDs, reliable-ordered and unreliable-sequenced messages, and a chain of
// plug-ins that see every received packet.
//
// Threads: Startup starts one network thread that runs the socket, the
// handshakes and the time-outs. Everything that reaches the application,
// packets and the plug-ins' callbacks alike, is handed over in Receive, on the
// caller's thread. Send, Connect, CloseConnection and the getters may be called
// from any thread; AttachPlugin, DetachPlugin, Receive and Shutdown belong to
// the thread that owns the peer.
//
// A connection exists for the application only after both sides have
// exchanged their GUIDs (ID_CONNECTION_REQUEST_ACCEPTED on the side that
// connected, ID_NEW_INCOMING_CONNECTION on the other).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/raknet/PacketPriority.h"
#include "platform/raknet/RakNetTime.h"
#include "platform/raknet/RakNetTypes.h"

namespace DataStructures {
template <class T>
using List = std::vector<T>;
}  // namespace DataStructures

namespace RakNet {

class BitStream;
class PluginInterface2;
class RakNetSocket2;
struct PublicKey;

// Start-up and clean-up of the socket library, counted so that every user
// can call them in pairs.
class WSAStartupSingleton {
public:
    static void AddRef();
    static void Deref();
};

// Receives the layer's diagnostic lines (malformed datagrams, refused
// connections). The default writes them to standard error.
using LogHandler = void (*)(const char* line);
void SetLogHandler(LogHandler handler);

class RakPeerInterface {
public:
    static RakPeerInterface* GetInstance();
    static void DestroyInstance(RakPeerInterface* instance);

    virtual ~RakPeerInterface() = default;

    // Binds the one socket and starts the network thread. threadPriority is
    // accepted and not applied (the thread runs at the process's priority).
    // The peer's GUID is chosen at random.
    virtual StartupResult Startup(unsigned int maxConnections, SocketDescriptor* socketDescriptors,
                                  unsigned socketDescriptorCount, int threadPriority = -99999) = 0;
    // The same with a chosen GUID; an unassigned GUID picks one at random.
    virtual StartupResult Startup(unsigned int maxConnections, SocketDescriptor* socketDescriptors,
                                  unsigned socketDescriptorCount, const RakNetGUID& guid,
                                  int threadPriority = -99999) = 0;
    virtual bool IsActive() const = 0;
    // Sends the disconnection notices, waits at most blockDuration ms for
    // them to be acknowledged, reports the closed connections to the plug-ins
    // (LCR_CLOSED_BY_USER) and stops. Packets not yet received are dropped.
    virtual void Shutdown(unsigned int blockDuration, unsigned char orderingChannel = 0,
                          PacketPriority disconnectionNotificationPriority = LOW_PRIORITY) = 0;

    virtual void SetMaximumIncomingConnections(unsigned short numberAllowed) = 0;
    virtual unsigned int GetMaximumIncomingConnections() const = 0;
    virtual unsigned short NumberOfConnections() const = 0;

    // Starts a connection attempt; the outcome arrives through Receive. An
    // incoming transport must say hello within 2,000 ms of its first connect
    // command (or the time-out of SetTimeoutTime, when shorter). The
    // attempt fails after sendConnectionAttemptCount x
    // timeBetweenSendConnectionAttemptsMS. Passwords and public keys are not
    // supported and must be empty.
    virtual ConnectionAttemptResult Connect(const char* host, unsigned short remotePort,
                                            const char* passwordData, int passwordDataLength,
                                            PublicKey* publicKey = nullptr,
                                            unsigned connectionSocketIndex = 0,
                                            unsigned sendConnectionAttemptCount = 12,
                                            unsigned timeBetweenSendConnectionAttemptsMS = 500,
                                            TimeMS timeoutTime = 0) = 0;
    // Closes the connection; with a notification the remote side hears
    // ID_DISCONNECTION_NOTIFICATION after the messages already sent. The
    // plug-ins here hear OnClosedConnection (LCR_CLOSED_BY_USER) in Receive.
    virtual void CloseConnection(
        const AddressOrGUID target, bool sendDisconnectionNotification,
        unsigned char orderingChannel = 0,
        PacketPriority disconnectionNotificationPriority = LOW_PRIORITY) = 0;
    virtual ConnectionState GetConnectionState(const AddressOrGUID systemIdentifier) = 0;

    // Sends data (data[0] is the message id) and returns a non-zero receipt,
    // or 0 when refused: not started, no data, an unknown target, an ordering
    // channel other than 0. A message to the peer's own GUID is delivered back
    // through Receive. With broadcast, every connected system except the
    // target receives it.
    virtual std::uint32_t Send(const char* data, const int length, PacketPriority priority,
                               PacketReliability reliability, char orderingChannel,
                               const AddressOrGUID systemIdentifier, bool broadcast,
                               std::uint32_t forceReceiptNumber = 0) = 0;
    virtual std::uint32_t Send(const BitStream* bitStream, PacketPriority priority,
                               PacketReliability reliability, char orderingChannel,
                               const AddressOrGUID systemIdentifier, bool broadcast,
                               std::uint32_t forceReceiptNumber = 0) = 0;

    // Runs every plug-in's Update, then returns the next packet that no
    // plug-in consumed, or nullptr.
    virtual Packet* Receive() = 0;
    virtual void DeallocatePacket(Packet* packet) = 0;
    // A packet with room for dataSize bytes, to be pushed back or freed.
    virtual Packet* AllocatePacket(unsigned dataSize) = 0;
    // Queues a locally made packet; it goes through the plug-in chain like a
    // received one.
    virtual void PushBackPacket(Packet* packet, bool pushAtHead) = 0;

    virtual void AttachPlugin(PluginInterface2* plugin) = 0;
    virtual void DetachPlugin(PluginInterface2* plugin) = 0;

    // Round-trip time in ms of the connection, -1 without one.
    virtual int GetLastPing(const AddressOrGUID systemIdentifier) const = 0;
    virtual int GetAveragePing(const AddressOrGUID systemIdentifier) = 0;
    virtual void SetOccasionalPing(bool doPing) = 0;
    // Time-out of silent connections; UNASSIGNED_SYSTEM_ADDRESS sets it for
    // every connection, present and future. Default 10,000 ms.
    virtual void SetTimeoutTime(TimeMS timeMS, const SystemAddress target) = 0;
    virtual TimeMS GetTimeoutTime(const SystemAddress target) = 0;
    // Unreliable messages that could not be handed to the socket within this
    // time are dropped; 0 keeps them all.
    virtual void SetUnreliableTimeout(TimeMS timeoutMS) = 0;

    virtual SystemAddress GetMyBoundAddress(const int socketIndex = 0) = 0;
    virtual const RakNetGUID GetMyGUID() const = 0;
    virtual const RakNetGUID& GetGuidFromSystemAddress(const SystemAddress input) const = 0;
    virtual SystemAddress GetSystemAddressFromGuid(const RakNetGUID input) const = 0;
    // Our address as the connected system target sees it.
    virtual SystemAddress GetExternalID(const SystemAddress target) const = 0;
    virtual bool GetConnectionList(SystemAddress* remoteSystems,
                                   unsigned short* numberOfSystems) const = 0;
    // The socket that carries the connection to target, the bound socket for
    // UNASSIGNED_SYSTEM_ADDRESS, or nullptr. It stays valid until Shutdown.
    virtual RakNetSocket2* GetSocket(const SystemAddress target) = 0;
    // Hands back sockets obtained from GetSocket; the list is emptied.
    virtual void ReleaseSockets(DataStructures::List<RakNetSocket2*>& sockets) = 0;

    // Whether an attached plug-in has time-driven work under way (see
    // PluginInterface2::HasTimedWork): its Update then wants Receive called
    // at the application's shortest pace. Call from the thread that calls
    // Receive.
    virtual bool HasTimedPluginWork() const = 0;

    // Called by the network thread once per update cycle.
    virtual void SetUserUpdateThread(void (*userUpdateThreadPtr)(RakPeerInterface*, void*),
                                     void* userUpdateThreadData) = 0;

    // Sends an unconnected ping; the answer arrives as ID_UNCONNECTED_PONG
    // followed by the 64-bit send time and the answering peer's GUID.
    virtual bool Ping(const char* host, unsigned short remotePort,
                      bool onlyReplyOnAcceptingConnections, unsigned connectionSocketIndex = 0) = 0;
    // Names an address from which the application expects an incoming
    // connection (a lobby member that reaches us through a punch-through or a
    // proxy) for validForMs on the layer's clock. Incoming handshakes are
    // rationed: each remote host may have only a few unfinished at a time,
    // and a few slots stay free for the peer's own Connect targets and for
    // expected addresses, which may take any free slot. At most 32 addresses
    // are kept, the one closest to its expiry making room; an established
    // connection from the address ends its entry. A peer without such
    // rationing ignores the call.
    virtual void AddExpectedConnection(const SystemAddress& /*address*/, TimeMS /*validForMs*/) {}
    // Announces that the system whose GUID is guid will connect from address
    // within validForMs (what a punch-through facilitator or a proxy
    // coordinator tells the application); the address is also expected as
    // with AddExpectedConnection.
    virtual void AnnounceConnection(const RakNetGUID& /*guid*/, const SystemAddress& /*address*/,
                                    TimeMS /*validForMs*/) {}
    // With announcedOnly set, an incoming connection is accepted only when its
    // hello claims the GUID announced for its address: anyone may send a hello
    // claiming any GUID, and a claimant that holds a GUID keeps its real owner
    // out. An unannounced hello is held until its announcement comes, at most
    // kAnnouncementWaitMs, then refused. Clearing the flag admits held hellos.
    virtual void SetAnnouncedConnectionsOnly(bool /*announcedOnly*/) {}
    static constexpr TimeMS kAnnouncementWaitMs = 3000;
    // Sends a datagram outside any connection; it arrives as a packet whose
    // byte 0 is ID_OUT_OF_BAND_INTERNAL followed by data (at most 1,024 bytes).
    virtual bool SendOutOfBand(const char* host, unsigned short remotePort, const char* data,
                               BitSize_t dataLength, unsigned connectionSocketIndex = 0) = 0;
};

enum RNS2Type { RNS2T_BERKLEY, RNS2T_LINUX };

// One datagram to send through a socket directly, outside any connection.
struct RNS2_SendParameters {
    char* data = nullptr;
    int length = 0;
    SystemAddress systemAddress;
    int ttl = 0;  // 0 keeps the socket's time-to-live
};

// The peer's UDP socket.
class RakNetSocket2 {
public:
    virtual ~RakNetSocket2() = default;
    virtual RNS2Type GetSocketType() const = 0;
    // Sends one datagram; returns the bytes sent or a negative value. Safe
    // from any thread. file and line name the caller, for diagnostics.
    virtual int Send(RNS2_SendParameters* sendParameters, const char* file, unsigned int line) = 0;
    bool IsBerkleySocket() const {
        return GetSocketType() == RNS2T_BERKLEY || GetSocketType() == RNS2T_LINUX;
    }
};

// A Berkeley (POSIX) socket.
class RNS2_Berkley : public RakNetSocket2 {
public:
    explicit RNS2_Berkley(int fd) : fd_(fd) {}
    RNS2Type GetSocketType() const override { return RNS2T_LINUX; }
    int Send(RNS2_SendParameters* sendParameters, const char* file, unsigned int line) override;
    int GetSocket() const { return fd_; }
    // Sets or clears the IPv4 don't-fragment bit of outgoing datagrams with
    // Linux's path-MTU option (IP_MTU_DISCOVER: IP_PMTUDISC_DO or
    // IP_PMTUDISC_DONT). Returns setsockopt's result.
    int SetDoNotFragment(int opt);

private:
    int fd_;
};

}  // namespace RakNet
