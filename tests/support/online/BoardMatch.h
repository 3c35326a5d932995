// Online matches of the real boards in one process: the synthetic ROM sets in
// a temporary working folder, a board of the registry on each side's
// emulator host, and the steps of a match (start exchange, frames with
// random pads, quit) over a FakeNetworkingPair on a manual clock. The state
// of every frame each side saves is kept as a checksum, so that a test can
// compare the two machines at every confirmed frame. Header-only, shared by
// the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include <unistd.h>

#include "Emulator/boards/BoardFactory.h"
#include "Emulator/boards/BoardRegistry.h"
#include "Emulator/cpu/m68000/M68000.h"
#include "Emulator/runtime/RuntimeLog.h"
#include "Emulator/runtime/RuntimePaths.h"
#include "online/rollback/Peer2PeerBackend.h"
#include "tests/support/online/NetplayRig.h"
#include "tools/romkit/RomSets.h"

namespace online::test {

inline uint64_t fnv1a(const uint8_t* data, std::size_t size) {
    uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

// The three synthetic ROM sets written into a temporary folder that is the
// working folder while this lives (the boards read resources/game/ there).
class RomSetFolder {
public:
    RomSetFolder() : previous_(std::filesystem::current_path()) {
        folder_ =
            std::filesystem::temp_directory_path() / ("td_netplay_" + std::to_string(::getpid()) +
                                                      "_" + std::to_string(std::random_device{}()));
        ok_ = romkit::writeRomSets(folder_, {}, error_);
        if (!ok_) return;
        std::filesystem::current_path(folder_);
        emu::setWritableDirectoryOverride((folder_ / "writable").string());
    }
    ~RomSetFolder() {
        emu::setWritableDirectoryOverride("");
        std::filesystem::current_path(previous_);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    RomSetFolder(const RomSetFolder&) = delete;
    RomSetFolder& operator=(const RomSetFolder&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path folder_;
    std::string error_;
    bool ok_ = false;
};

// One side with a booted board of the registry; every state it saves for
// the session is kept as a checksum per frame (the last save of a frame wins:
// a rollback saves its frames again).
//
// The 68000 core keeps its registers in one process-wide record, so two
// game-3 machines in one process would share a CPU: each side keeps its own
// copy of that record, and activate() swaps it in before the side runs.
// Tests act on a side only through activate().
struct BoardSide : NetplaySide {
    // Wraps the board the registry made (a test's own checks around it); the
    // default keeps it as it is.
    using BoardWrapper = std::function<std::unique_ptr<emu::Board>(std::unique_ptr<emu::Board>)>;

    BoardSide(FakeNetworkingPair& pair, int side, ManualRollbackClock& clock, uint32_t seed,
              int boardIndex, const BoardWrapper& wrap = {})
        : NetplaySide(pair, side, clock, seed), pads(seed * 7919u + 1) {
        // Each machine boots on a 68000 record as the process starts with
        // (boot does not reset every field the machine's state holds).
        if (active() != nullptr) active()->cpu = emu::m68kState();
        active() = this;
        emu::m68kState() = emu::M68000State{};
        board = emu::makeBoard(boardIndex, host.get());
        if (board != nullptr && wrap) board = wrap(std::move(board));
        if (board == nullptr) return;
        host->setDriver(board.get());
        board->boot(emu::boardByIndex(boardIndex)->name, 44100);
        host->setMode(emu::EmulatorHost::kModeGame);
        netplay->setStateObserver([this](int32_t frame, const uint8_t* data, std::size_t size) {
            states[frame] = fnv1a(data, size);
            ++saves;
        });
    }
    ~BoardSide() {
        host->setDriver(nullptr);
        if (active() == this) active() = nullptr;
    }

    // Makes this side's machine the one the shared 68000 record holds.
    BoardSide& activate() {
        if (active() != this) {
            if (active() != nullptr) active()->cpu = emu::m68kState();
            emu::m68kState() = cpu;
            active() = this;
        }
        return *this;
    }

    static BoardSide*& active() {
        static BoardSide* side = nullptr;
        return side;
    }

    bool booted() const { return board != nullptr && board->isRunning(); }

    // A new pad word now and then, as a player would press.
    void pressRandomPads() {
        if (pads() % 4 == 0) host->setInputWord(0, pads() & 0x0FFFu);
    }

    int confirmedFrame() {
        auto* session = dynamic_cast<Peer2PeerBackend*>(netplay->session());
        return session != nullptr ? session->lastConfirmedFrame() : -1;
    }

    std::mt19937 pads;
    emu::M68000State cpu{};
    std::unique_ptr<emu::Board> board;
    std::map<int32_t, uint64_t> states;
    int saves = 0;  // a rollback saves its frames again: more saves than frames
};

// Both sides of a match on one board.
struct BoardMatch {
    static constexpr uint64_t kOwnerId = 0x0100000000000101ull;
    static constexpr uint64_t kGuestId = 0x0100000000000202ull;

    BoardMatch(int boardIndex, NetConditions conditions, uint32_t seed,
               const BoardSide::BoardWrapper& wrap = {})
        : pair(clock, seed, kOwnerId, kGuestId, conditions),
          owner(pair, 0, clock, seed + 1, boardIndex, wrap),
          guest(pair, 1, clock, seed + 2, boardIndex, wrap) {}

    // One frame time of the clock (57 frames a second).
    void advanceClock() { clock.advance(tickCount_++ % 3 == 0 ? 18 : 17); }

    // One frame time of the clock and both sides' idle.
    void tick() {
        advanceClock();
        owner.activate().netplay->idle();
        guest.activate().netplay->idle();
    }

    template <class Done>
    bool tickUntil(Done done, int limit = 2000) {
        for (int i = 0; i < limit && !done(); ++i) tick();
        return done();
    }

    // The start of a match: both sessions running, the choices exchanged,
    // the owner's start state taken by the guest, both games begun and the
    // started messages seen. False when a step did not complete.
    bool start() {
        owner.activate().netplay->startOnline();
        guest.activate().netplay->startOnline();
        if (!tickUntil([&] { return owner.netplay->running() && guest.netplay->running(); }))
            return false;
        owner.activate().netplay->selectCharacter(0, 1);
        guest.activate().netplay->selectCharacter(1, 1);
        if (!tickUntil(
                [&] { return owner.netplay->gameStateReady() && guest.netplay->gameStateReady(); }))
            return false;
        for (BoardSide* side : {&owner, &guest}) {
            if (!side->activate().host->beginSession()) return false;
            side->netplay->sendStarted();  // the emulator thread sends it twice
        }
        return tickUntil(
            [&] { return owner.netplay->isMatchRunning() && guest.netplay->isMatchRunning(); });
    }

    // Runs until each side has run the given number of frames; the owner
    // draws its frames, the guest does not.
    bool play(int frames) {
        const int ownerEnd = owner.host->frameCounter() + frames;
        const int guestEnd = guest.host->frameCounter() + frames;
        for (int i = 0; i < 4 * frames + 2000; ++i) {
            if (owner.host->frameCounter() >= ownerEnd && guest.host->frameCounter() >= guestEnd)
                return true;
            advanceClock();
            owner.pressRandomPads();
            guest.pressRandomPads();
            if (owner.host->frameCounter() < ownerEnd) owner.activate().host->runFrame(true);
            if (guest.host->frameCounter() < guestEnd) guest.activate().host->runFrame(false);
        }
        return false;
    }

    ManualRollbackClock clock;
    FakeNetworkingPair pair;
    BoardSide owner;
    BoardSide guest;

private:
    int tickCount_ = 0;
};

}  // namespace online::test
