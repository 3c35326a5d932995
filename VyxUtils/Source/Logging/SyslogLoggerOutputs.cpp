/*
 * Starts the RakNet peer and socket that the datagram output sends through, and releases them on
 * destruction only when start-up succeeded.
 */
#include "VyxUtils/Source/Logging/SyslogLoggerOutputs.h"

#include <utility>

#include "VyxUtils/Source/Logging/LogFormat.h"

namespace vyx {

RaknetSyslogLoggerOutput::RaknetSyslogLoggerOutput(LogLevel level, ContextFilterSet filters,
                                                   const std::string& host, std::uint16_t port)
    : AbstractLoggerOutput(level, std::move(filters)) {
    RakNet::SocketDescriptor descriptor(0, "0.0.0.0");
    RakNet::RakPeerInterface* peer = RakNet::RakPeerInterface::GetInstance();
    if (peer->Startup(1, &descriptor, 1, RakNet::UNASSIGNED_RAKNET_GUID, -99999) !=
        RakNet::RAKNET_STARTED) {
        // A peer that fails to start is destroyed at once, and peer_ and socket_ stay null, so
        // IsStarted is false and Write returns early for the object's whole life.
        RakNet::RakPeerInterface::DestroyInstance(peer);
        return;
    }
    peer_ = peer;
    socket_ = peer_->GetSocket(RakNet::UNASSIGNED_SYSTEM_ADDRESS);
    destination_ = RakNet::SystemAddress(host.c_str(), port);
}

// When start-up failed, nothing was acquired, so there is nothing to release.
RaknetSyslogLoggerOutput::~RaknetSyslogLoggerOutput() {
    if (peer_ == nullptr) return;
    DataStructures::List<RakNet::RakNetSocket2*> sockets;
    sockets.push_back(socket_);
    peer_->ReleaseSockets(sockets);
    socket_ = nullptr;
    RakNet::RakPeerInterface::DestroyInstance(peer_);
    peer_ = nullptr;
}

void RaknetSyslogLoggerOutput::Write(const LogEntryPtr& entry) {
    if (!entry || !IsStarted()) return;
    std::string line = FormatSyslogLine(*entry);
    RakNet::RNS2_SendParameters parameters;
    parameters.data = line.data();
    parameters.length = static_cast<int>(line.size());
    parameters.systemAddress = destination_;
    parameters.ttl = 0;
    // The line is built outside the lock; only the send on the shared socket is serialised between
    // threads.
    std::lock_guard<std::mutex> lock(mutex_);
    // Fire and forget: a datagram that cannot be sent is lost.
    (void)socket_->Send(&parameters, __FILE__, __LINE__);
}

void RaknetSyslogLoggerOutput::WriteRaw(const std::string&) {}

}  // namespace vyx
