// The datagram layer of a rollback session. Datagrams leave and arrive
// through a DatagramTransport: in the game the peer link, which carries them
// as peer-library packets; in tests a simulated link. Each poll pass hands
// every datagram that has arrived, in arrival order, to the session with the
// key of its sender; the session drops those that no endpoint claims.
#pragma once

#include <cstdint>

#include "online/rollback/Poll.h"

namespace online {

class DatagramSink {
public:
    virtual ~DatagramSink() = default;
    virtual void onDatagram(uint32_t senderKey, const uint8_t* message, int length) = 0;
};

class DatagramTransport {
public:
    virtual ~DatagramTransport() = default;
    // Sends one protocol message to the peer registered under the key.
    virtual void sendDatagram(uint32_t peerKey, const uint8_t* message, int length) = 0;
    // Hands every datagram that arrived since the last call to the sink, in
    // arrival order, each with its sender's key.
    virtual void receiveDatagrams(DatagramSink& sink) = 0;
};

class Udp : public IPollSink {
public:
    using Callbacks = DatagramSink;

    // Registers itself as a loop sink of the poll loop.
    Udp(Callbacks& callbacks, Poll& poll, DatagramTransport& transport);

    void sendTo(uint32_t peerKey, const uint8_t* message, int length);
    bool pollLoop(void* cookie) override;

private:
    Callbacks& callbacks_;
    DatagramTransport& transport_;
};

}  // namespace online
