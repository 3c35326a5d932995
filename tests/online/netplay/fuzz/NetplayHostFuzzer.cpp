// libFuzzer target for what a lobby member can send the netplay host of a
// running match. Each input builds a match of two netplay hosts (tiny boards,
// a fake networking pair on a manual clock), starts it as the menus do and
// then reads the input as a list of steps: packets put in front of the owner
// as if the guest (or a stranger) sent them (control messages of every type
// and length, "roll", "quit" and "over" records, the guest's real packets
// with an edit, oversized packets, bursts), frames of both sides with
// changing pads, the clock moved on, the guest's own match calls, and the
// guest leaving the lobby.
//
// Beyond "no crash, no sanitizer report": the owner never holds more than its
// ten state buffers, and once the guest falls silent the owner is never left
// stuck: after the disconnect timeout it runs frames again, with or without
// its session.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Emulator/runtime/RuntimeLog.h"
#include "online/netplay/ControlMessage.h"
#include "online/netplay/NetplayHost.h"
#include "tests/support/online/FakeNetworkingPair.h"
#include "tests/support/online/NetplayRig.h"
#include "tests/support/runtime/FakeDriver.h"

// The peer library defines this; the fuzzer links none of it.
zentra::api::INetworking::~INetworking() = default;

namespace {

using namespace online;
using online::test::FakeNetworkingPair;
using online::test::NetplaySide;

constexpr uint64_t kOwner = 0x0100000000000101ull;
constexpr uint64_t kGuest = 0x0100000000000202ull;
constexpr uint64_t kStranger = 0x0100000000000303ull;
constexpr int32_t kTimeoutMs = 8000;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

// The input, read front to back; zeros once it is used up.
class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t u16() { return byte() | (static_cast<uint32_t>(byte()) << 8); }
    uint32_t u32() { return u16() | (u16() << 16); }
    std::vector<uint8_t> bytes(std::size_t n) {
        std::vector<uint8_t> out;
        for (std::size_t i = 0; i < n && !done(); ++i) out.push_back(byte());
        return out;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The tiny board; its whole machine fits in a few bytes, so the state
// buffers are made small (the host maps one per slot for each match).
struct FuzzBoard final : emu::test::FakeDriver {
    int maxStateSize() override { return 4096; }
};

struct Match {
    ManualRollbackClock clock;
    FakeNetworkingPair pair{clock, 3, kOwner, kGuest};
    NetplaySide owner{pair, 0, clock, 11};
    NetplaySide guest{pair, 1, clock, 12};
    FuzzBoard boards[2];
    uint32_t pads = 1;

    Match() {
        NetplaySide* sides[2] = {&owner, &guest};
        for (int s = 0; s < 2; ++s) {
            sides[s]->host->setDriver(&boards[s]);
            sides[s]->host->setMode(emu::EmulatorHost::kModeGame);
            sides[s]->netplay->setDisconnectTimeoutMs(kTimeoutMs);
        }
    }
    ~Match() {
        owner.host->setDriver(nullptr);
        guest.host->setDriver(nullptr);
    }

    void tick(uint32_t ms = 17) {
        clock.advance(ms);
        owner.netplay->idle();
        guest.netplay->idle();
    }

    // The start as the menus and the emulator threads make it.
    bool start() {
        owner.netplay->startOnline();
        guest.netplay->startOnline();
        for (int i = 0; i < 200 && !(owner.netplay->running() && guest.netplay->running()); ++i)
            tick();
        owner.netplay->selectCharacter(0, 1);
        guest.netplay->selectCharacter(1, 1);
        for (int i = 0; i < 50 && !guest.netplay->gameStateReady(); ++i) tick();
        for (NetplaySide* side : {&owner, &guest}) {
            if (!side->host->beginSession()) return false;
            side->netplay->sendStarted();
            side->netplay->sendStarted();
        }
        for (int i = 0;
             i < 50 && !(owner.netplay->isMatchRunning() && guest.netplay->isMatchRunning()); ++i)
            tick();
        return owner.netplay->isMatchRunning() && guest.netplay->isMatchRunning();
    }

    // Frames of both sides, the pads changing now and then.
    void frames(int count, uint8_t padBits) {
        for (int i = 0; i < count; ++i) {
            clock.advance(17);
            pads = pads * 1103515245u + 12345u;
            if ((pads >> 16) % 4 == 0) {
                owner.host->setInputWord(0, (pads >> 8) & padBits);
                guest.host->setInputWord(0, (pads >> 12) & padBits);
            }
            owner.host->runFrame(false);
            guest.host->runFrame(false);
        }
    }

    void toOwner(uint64_t sender, std::vector<uint8_t> bytes) {
        pair.inject(0, sender, std::move(bytes));
    }
};

// A control message of the given type with a fuzzed value, cut or padded to
// a fuzzed length.
std::vector<uint8_t> controlMessage(Reader& in) {
    const uint32_t type = in.byte() % 12;  // 9 to 11: no such type
    std::vector<uint8_t> message;
    switch (static_cast<ControlType>(type)) {
        case ControlType::kPlayerChoice:
            message = encodePlayerChoice(static_cast<int32_t>(in.byte() % 4),
                                         static_cast<int32_t>(in.u32()), in.byte());
            break;
        case ControlType::kPause:
        case ControlType::kUnpause:
        case ControlType::kStarted:
            message = encodeControl(static_cast<ControlType>(type));
            break;
        default:
            message = encodeControl(static_cast<ControlType>(type), static_cast<int32_t>(in.u32()));
            if (type > 8) putLe32(message.data(), type);
            break;
    }
    switch (in.byte() % 4) {
        case 0:
            break;  // its own length
        case 1:
            message.resize(message.size() > 4 ? message.size() - 1 - in.byte() % 4 : 4);
            break;
        case 2: {
            const std::vector<uint8_t> extra = in.bytes(in.byte() % 16 + 1);
            message.insert(message.end(), extra.begin(), extra.end());
            break;
        }
        default:
            message.resize(4);  // the type alone
            break;
    }
    return message;
}

void runSteps(Match& match, Reader& in) {
    for (int step = 0; step < 256 && !in.done(); ++step) {
        const uint8_t op = in.byte();
        switch (op % 12) {
            case 0:  // any bytes
                match.toOwner(kGuest, in.bytes(in.byte()));
                break;
            case 1:
                match.toOwner(kGuest, controlMessage(in));
                break;
            case 2: {  // a rollback datagram
                std::vector<uint8_t> packet = {'r', 'o', 'l', 'l'};
                const std::vector<uint8_t> body = in.bytes(in.byte() % 80);
                packet.insert(packet.end(), body.begin(), body.end());
                match.toOwner(kGuest, std::move(packet));
                break;
            }
            case 3: {  // one of the guest's own packets again, with one byte changed
                const auto& sent = match.pair.sentBy(1);
                if (sent.empty()) break;
                std::vector<uint8_t> packet = sent[in.u16() % sent.size()].bytes;
                if (!packet.empty()) packet[in.byte() % packet.size()] ^= in.byte();
                match.toOwner(kGuest, std::move(packet));
                break;
            }
            case 4:
                match.toOwner(kGuest, {'q', 'u', 'i', 't'});
                break;
            case 5:
                match.toOwner(kGuest, {'o', 'v', 'e', 'r'});
                break;
            case 6: {  // oversized: past the largest packet, up to past a pass's records
                std::vector<uint8_t> packet(1025 + in.u16() * 2, in.byte());
                std::memcpy(packet.data(), op & 0x80 ? "roll" : "over", 4);
                match.toOwner(kGuest, std::move(packet));
                break;
            }
            case 7: {  // a burst of rollback datagrams
                const int count = 1 + in.byte();
                const std::size_t size = 4 + in.byte() % 1024;
                for (int i = 0; i < count; ++i) {
                    std::vector<uint8_t> packet(size, static_cast<uint8_t>(i));
                    std::memcpy(packet.data(), "roll", 4);
                    match.toOwner(kGuest, std::move(packet));
                }
                break;
            }
            case 8:  // from someone who is not in the match
                match.toOwner(kStranger, op & 0x80 ? controlMessage(in) : in.bytes(in.byte()));
                break;
            case 9:
                match.frames(1 + in.byte() % 24, in.byte());
                break;
            case 10:  // time passes with both sides idle
                match.tick(in.u16() % 12000);
                break;
            default:  // the guest's own match calls, or the guest leaving
                switch (in.byte() % 8) {
                    case 0:
                        match.guest.netplay->sendPause();
                        break;
                    case 1:
                        match.guest.netplay->sendUnpause();
                        break;
                    case 2:
                        match.guest.netplay->selectCharacter(in.byte() % 4, 1);
                        break;
                    case 3:
                        match.guest.netplay->sendStageSelect(in.byte());
                        break;
                    case 4:
                        match.guest.netplay->sendGameOver();
                        break;
                    case 5:
                        match.guest.netplay->quit(true);
                        break;
                    case 6:
                        match.owner.netplay->onLobbyMemberLeft(op & 0x80 ? kStranger : kGuest);
                        break;
                    default:
                        match.guest.netplay->sendStarted();
                        break;
                }
                break;
        }
        match.owner.netplay->idle();
        if (match.owner.netplay->allocatedStateBuffers() > NetplayHost::kStateSlots)
            fail("more state buffers than slots");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    emu::setRuntimeLogSink([](const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Match match;
    if (!match.start()) fail("the match did not start");
    match.frames(12, 0xFF);
    Reader in(data, size);
    runSteps(match, in);

    // The guest falls silent. Whatever the steps left behind, the owner runs
    // frames again once the disconnect timeout (and the endpoint's shutdown)
    // has passed: in its match, or on its own after the session ended.
    match.owner.host->setMode(emu::EmulatorHost::kModeGame);
    for (int ms = 0; ms < kTimeoutMs + 6000; ms += 500) {
        match.clock.advance(500);
        match.owner.netplay->idle();
    }
    bool ran = false;
    for (int i = 0; i < 60 && !ran; ++i) {
        match.clock.advance(17);
        ran = match.owner.host->runFrame(false);
    }
    if (!ran) fail("the owner is stuck after the guest fell silent");
    return 0;
}
