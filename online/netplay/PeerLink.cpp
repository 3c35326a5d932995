/*
 * Carries the match's packets over the peer library on channel 0. Sends either put a rollback
 * datagram behind a four-byte "roll" tag or pass control bytes through untagged. The receive pass
 * drains every waiting packet and sorts it into rollback records or receiver callbacks. receive
 * packs rollback payloads into records_ as a 16-bit length, low byte first, followed by the bytes,
 * and receiveDatagrams walks those records out to the rollback session's sink under kPeerKey.
 * Every send and every received packet reads the remote id from the shared ids record at that
 * moment, so once close zeroes it, sends fail and every packet is dropped.
 */
#include "online/netplay/PeerLink.h"

#include <cstring>
#include <string>

#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorThread.h"
#include "Emulator/runtime/OnlineServices.h"
#include "Emulator/runtime/RuntimeLog.h"

namespace online {

namespace {
// Every send, availability check and read uses this one channel.
constexpr uint8_t kChannel = 0;

void log(const std::string& line) {
    emu::runtimeLog("PeerLink: %s", line.c_str());
}

// Only the first four bytes are compared, not the tag's terminating NUL, so "roll" followed by any
// payload matches; a size under 4 never matches.
bool startsWith(const uint8_t* data, std::size_t size, const char (&tag)[5]) {
    return size >= 4 && std::memcmp(data, tag, 4) == 0;
}
}  // namespace

// records_ gets slack past kRecordCapacity because each packet is read into the slot at position +
// 2 before its kind is known. Position never passes kRecordCapacity, so a header plus a read of up
// to kMaxPacketSize bytes always fits. sendBuffer_ holds the tag plus at most 1020 payload bytes.
PeerLink::PeerLink(emu::PeerLink& ids, NetworkingSource networking, emu::EmuEventQueue& events)
    : ids_(ids),
      networking_(std::move(networking)),
      events_(&events),
      records_(kRecordCapacity + 2 + kMaxPacketSize),
      sendBuffer_(kMaxPacketSize) {}

// Null means nothing to do for every caller. It is returned off the emulator thread (refused and
// reported), when no source is set, or when the source yields none.
zentra::api::INetworking* PeerLink::networking() const {
    // The library is called from the emulator thread only.
    if (emu::refusedOffEmulatorThread("PeerLink: a peer-library call")) return nullptr;
    return networking_ ? networking_() : nullptr;
}

uint64_t PeerLink::remoteId() const {
    return ids_.remoteId.load();
}

// Copies the payload behind the "roll" tag and sends it unreliably. A payload over 1020 bytes is
// logged and not sent. A zero-length message still goes out as the bare tag and arrives as an
// empty record.
bool PeerLink::sendRollbackDatagram(const uint8_t* message, int length) {
    const uint64_t remote = remoteId();
    zentra::api::INetworking* net = networking();
    if (remote == 0 || net == nullptr || message == nullptr || length < 0) return false;
    if (static_cast<std::size_t>(length) + 4 > sendBuffer_.size()) {
        log("a rollback datagram of " + std::to_string(length) + " bytes is too large; not sent");
        return false;
    }
    std::memcpy(sendBuffer_.data(), "roll", 4);
    std::memcpy(sendBuffer_.data() + 4, message, static_cast<std::size_t>(length));
    return net->SendP2PPacket(zentra::api::ZentraID(remote), sendBuffer_.data(),
                              static_cast<uint32_t>(length) + 4, zentra::api::P2P_SEND_UNRELIABLE,
                              kChannel);
}

// The bytes go out untagged, so the receiving pass sorts them by their own first bytes: a message
// that begins with "roll" would be taken as a rollback datagram.
bool PeerLink::sendReliable(const uint8_t* data, std::size_t size) {
    const uint64_t remote = remoteId();
    zentra::api::INetworking* net = networking();
    if (remote == 0 || net == nullptr || data == nullptr) return false;
    return net->SendP2PPacket(zentra::api::ZentraID(remote), data, static_cast<uint32_t>(size),
                              zentra::api::P2P_SEND_RELIABLE, kChannel);
}

// The event carries the id read before zeroing. Afterwards remoteId() is 0, so sends return false
// and receive drops every packet until the ids are filled again.
void PeerLink::close() {
    events_->post(std::make_unique<emu::EmulatorCloseP2PEvent>(ids_.remoteId.load()));
    ids_.remoteId = 0;
    ids_.ownId = 0;
}

// position is the end of the records written so far. Each packet is read straight into the slot
// two bytes past it, leaving room for the record header so a rollback payload needs no second
// buffer.
const uint8_t* PeerLink::receive(std::size_t* totalLength) {
    std::size_t position = 0;
    zentra::api::INetworking* net = networking();
    uint32_t announced = 0;
    while (net != nullptr && net->IsP2PPacketAvailable(&announced, kChannel)) {
        uint8_t* slot = records_.data() + position + 2;
        // An oversized packet is still read, at most kMaxPacketSize bytes of it, and then dropped,
        // so the next iteration looks at the packet after it.
        if (announced > kMaxPacketSize) {
            // Read into the slot's room only: the rest is dropped with the packet.
            uint32_t size = 0;
            zentra::api::ZentraID sender;
            net->ReadP2PPacket(slot, static_cast<uint32_t>(kMaxPacketSize), &size, sender,
                               kChannel);
            log("dropped a packet of " + std::to_string(announced) + " bytes (larger than " +
                std::to_string(kMaxPacketSize) + ")");
            continue;
        }
        // Leaves the packet unread for the next pass when its header and bytes would pass
        // kRecordCapacity. For example, position 65000 and a 600-byte packet need 65602 > 65536.
        // The check uses announced before the kind is known, so a control packet waits the same
        // way.
        if (position + 2 + announced > kRecordCapacity) break;  // the next pass takes it
        uint32_t size = 0;
        zentra::api::ZentraID sender;
        // A failed read goes straight back to the availability check.
        if (!net->ReadP2PPacket(slot, announced, &size, sender, kChannel)) continue;
        // A reported size above the room given to the read does not describe what the slot holds,
        // so the packet is not used.
        if (size > announced) {
            log("dropped a packet that grew after it was announced");
            continue;
        }
        const uint64_t remote = remoteId();
        // The id is read after the read, so packets from any other member, and every packet once
        // close has zeroed the id, are dropped.
        if (remote == 0 || sender.ToUint64() != remote) {
            log("dropped a packet from " + std::to_string(sender.ToUint64()) +
                ", not the match's peer");
            continue;
        }
        if (size < 4) {
            log("dropped a packet of " + std::to_string(size) + " bytes");
            continue;
        }
        // onPeerTraffic is called for each accepted packet of 4 bytes or more, of whatever kind.
        // Its answer gates only "quit": while the match is not running, a bare "quit" falls
        // through to onControlMessage.
        const bool running = receiver_ != nullptr && receiver_->onPeerTraffic();
        if (running && startsWith(slot, size, "quit") && size == 4) {
            if (receiver_ != nullptr) receiver_->onPeerQuit();
            continue;
        }
        // Turns the packet into a record in place. memmove shifts the payload down over the tag
        // (the ranges overlap), and the length is stored low byte first. For example, a 300-byte
        // packet leaves 296 bytes, header 0x28 0x01, and position grows by 298.
        if (startsWith(slot, size, "roll")) {
            const std::size_t length = size - 4;
            std::memmove(slot, slot + 4, length);
            records_[position] = static_cast<uint8_t>(length);
            records_[position + 1] = static_cast<uint8_t>(length >> 8);
            position += length + 2;
            continue;
        }
        // Only the exact 4-byte "over" counts; "over" or "quit" with extra bytes reaches the
        // receiver as a control message.
        if (startsWith(slot, size, "over") && size == 4) {
            if (receiver_ != nullptr) receiver_->onPeerGameOver();
            continue;
        }
        // The slot is reused by the next packet, so the bytes hold only for the duration of the
        // call.
        if (receiver_ != nullptr) receiver_->onControlMessage(slot, size);
    }
    // The pointer is records_ itself, valid until the next receive; the total is 0 when no
    // rollback datagram was taken or there is no library.
    if (totalLength != nullptr) *totalLength = position;
    return records_.data();
}

// The key is ignored: the link has one remote, so every datagram goes to it.
void PeerLink::sendDatagram(uint32_t, const uint8_t* message, int length) {
    sendRollbackDatagram(message, length);
}

// Decodes the records receive just wrote, length low byte first, and hands each payload to the
// sink under kPeerKey. A header or payload running past total ends the walk.
void PeerLink::receiveDatagrams(DatagramSink& sink) {
    std::size_t total = 0;
    const uint8_t* records = receive(&total);
    std::size_t at = 0;
    while (at + 2 <= total) {
        const std::size_t length = records[at] | (static_cast<std::size_t>(records[at + 1]) << 8);
        if (at + 2 + length > total) break;
        sink.onDatagram(kPeerKey, records + at + 2, static_cast<int>(length));
        at += 2 + length;
    }
}

}  // namespace online
