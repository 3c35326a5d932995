// The peer link of an online match: everything between the two netplay
// hosts travels as peer-library packets on channel 0 to and from the other
// lobby member. Rollback datagrams begin with "roll" and go unreliably (send
// type 0); the control messages and the texts "quit" and "over" go reliably
// (send type 1).
//
// The receive pass sorts every waiting packet: rollback datagrams become
// records [uint16 length][bytes] in the pass's record buffer (handed to the
// rollback session's datagram layer); "quit", "over" and control messages go
// to the link's receiver (the netplay host). Only packets from the link's
// remote member are taken; a packet that does not fit the pass's record
// buffer waits for the next pass, and an oversized or short packet is dropped
// with a log line. Emulator thread only: a send or receive from any other
// thread is refused (logged and counted) and does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "Zentra/IZentra.h"
#include "online/rollback/Udp.h"

namespace emu {
struct PeerLink;
class EmuEventQueue;
}  // namespace emu

namespace online {

// What the receive pass hands on besides rollback datagrams.
class PeerLinkReceiver {
public:
    virtual ~PeerLinkReceiver() = default;
    // Every packet of 4 bytes or more from the peer, before it is sorted.
    // Answers whether the match runs (running and start state ready).
    virtual bool onPeerTraffic() = 0;
    // "quit" while the match runs.
    virtual void onPeerQuit() = 0;
    // "over".
    virtual void onPeerGameOver() = 0;
    // Any other packet: a control message (checked by the receiver).
    virtual void onControlMessage(const uint8_t* data, std::size_t size) = 0;
};

class PeerLink : public DatagramTransport {
public:
    // The key the remote player's datagrams arrive under.
    static constexpr uint32_t kPeerKey = 2;
    // Room for the records of one pass.
    static constexpr std::size_t kRecordCapacity = 65536;
    // No packet of the match is larger ("roll" and the largest protocol
    // message; control messages are at most 13 bytes).
    static constexpr std::size_t kMaxPacketSize = 1024;

    using NetworkingSource = std::function<zentra::api::INetworking*()>;

    // ids: the two members' identifiers (the runtime's record, filled by the
    // party screen). networking: the peer library's networking interface, or
    // null while there is none. events: where the close event goes.
    PeerLink(emu::PeerLink& ids, NetworkingSource networking, emu::EmuEventQueue& events);

    void setReceiver(PeerLinkReceiver* receiver) { receiver_ = receiver; }
    void setEventQueue(emu::EmuEventQueue& events) { events_ = &events; }

    // Each does nothing (false) with a zero remote id or without the library.
    bool sendRollbackDatagram(const uint8_t* message, int length);
    bool sendReliable(const uint8_t* data, std::size_t size);
    bool sendReliable(const std::vector<uint8_t>& data) {
        return sendReliable(data.data(), data.size());
    }

    // Sorts every waiting packet; returns the record buffer of this pass's
    // rollback datagrams and their total length.
    const uint8_t* receive(std::size_t* totalLength);

    // Posts the close event carrying the remote id, then zeroes both ids.
    void close();

    uint64_t remoteId() const;

    // DatagramTransport: the rollback session's datagrams.
    void sendDatagram(uint32_t peerKey, const uint8_t* message, int length) override;
    void receiveDatagrams(DatagramSink& sink) override;

private:
    zentra::api::INetworking* networking() const;

    emu::PeerLink& ids_;
    NetworkingSource networking_;
    emu::EmuEventQueue* events_;
    PeerLinkReceiver* receiver_ = nullptr;
    std::vector<uint8_t> records_;
    std::vector<uint8_t> sendBuffer_;
};

}  // namespace online
