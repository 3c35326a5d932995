// libFuzzer target over the three boards running ROM images we did not write:
// each input patches one image of a synthetic set (any image, any offset; the
// images are files a player supplies), boots a fresh board on the set, runs
// F1 drawn frames with scripted inputs, saves the rollback state, runs F2
// frames more, loads the saved state and runs the same F2 frames again (drawn
// or not), then boots a second fresh board on the same images and runs all
// F1 + F2 frames with the same inputs.
//
// Beyond "no crash, no sanitizer report": the saved state is accepted when
// loaded back, the re-run ends in the state the first run ended in, and the
// second board ends in that state too (nothing outlives a board, nothing a
// frame reads stays out of the rollback state).
//
// Input: a selector byte, the image byte, a 24-bit big-endian offset, the
// control byte, then the patch bytes (set, or XORed in).
//   selector bits 0-1: board (0 to 2; 3 is board 0), bit 2: multiplayer flag,
//   bit 3: XOR the patch in instead of setting it, bits 4-5: (F1 - 1) / 2
//   (1, 3, 5 or 7 frames), bits 6-7: F2 - 1.
//   image: the index into the board's set (modulo its size); offset: modulo
//   the image's size, the patch wrapping round to the image's start.
//   control bit 0: the re-run is not drawn; bits 1-7: the seed of the
//   players' pad words (0: no key held).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "Emulator/boards/EmuTarvek.h"
#include "Emulator/boards/EmuTarvek2.h"
#include "Emulator/boards/EmuTarvek3.h"
#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/RuntimeLog.h"
#include "Emulator/runtime/RuntimePaths.h"
#include "tools/romkit/Game1Rom.h"
#include "tools/romkit/Game2Rom.h"
#include "tools/romkit/Game3Rom.h"
#include "tools/romkit/RomImage.h"

namespace {

namespace fs = std::filesystem;
using Block = std::vector<uint8_t>;

[[noreturn]] void Fail(const char* what, std::size_t at = 0) {
    std::fprintf(stderr, "fuzz invariant broken: %s (byte %zu)\n", what, at);
    std::abort();
}

// One synthetic set written into its own folder, and its pristine images.
struct RomSet {
    fs::path folder;
    std::vector<romkit::RomImage> images;
};

struct Rig {
    fs::path folder;
    RomSet sets[3];
};

Rig& rig() {
    static Rig* r = [] {
        auto* made = new Rig;
        made->folder = fs::temp_directory_path() /
                       ("td_board_rom_fuzz_" + std::to_string(static_cast<long>(::getpid())));
        fs::create_directories(made->folder / "writable");
        emu::setWritableDirectoryOverride((made->folder / "writable").string());
        emu::setRuntimeLogSink([](const std::string&) {});
        // The boards print what a program does wrong (unmapped accesses) on
        // the standard output, a few dozen lines per board; libFuzzer reports
        // on the standard error.
        if (std::freopen("/dev/null", "w", stdout) == nullptr) Fail("cannot silence stdout");
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(rig().folder, ec);
        });
        const std::vector<romkit::RomImage> built[3] = {
            romkit::game1::buildRoms(), romkit::game2::buildRoms(), romkit::game3::buildRoms()};
        for (int b = 0; b < 3; ++b) {
            RomSet& set = made->sets[b];
            set.folder = made->folder / ("game" + std::to_string(b + 1));
            set.images = built[b];
            std::string error;
            if (!romkit::writeRomSet(set.folder, set.images, error)) {
                std::fprintf(stderr, "cannot write a ROM set: %s\n", error.c_str());
                std::abort();
            }
        }
        return made;
    }();
    return *r;
}

// Writes bytes [offset, offset + n) of an image (in place, wrapping at its end).
void writeImageBytes(const fs::path& path, const std::vector<uint8_t>& image, std::size_t offset,
                     std::size_t n) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = (offset + i) % image.size();
        file.seekp(static_cast<std::streamoff>(at));
        file.put(static_cast<char>(image[at]));
    }
    if (!file.flush()) Fail("cannot write an image");
}

// The pad words of both players before frame f: a few bits of the stick, the
// buttons, start and coin, from the seed (none for seed 0).
uint32_t padWord(uint8_t seed, int frame, int player) {
    if (seed == 0) return 0;
    uint32_t x = (static_cast<uint32_t>(seed) << 16) ^ static_cast<uint32_t>(frame * 2 + player);
    x *= 0x9E3779B1u;
    x ^= x >> 15;
    x *= 0x85EBCA77u;
    x ^= x >> 13;
    return x & 0x370Fu;
}

// A fresh board with a host (no thread) and queues of its own.
template <class Driver>
struct Machine {
    explicit Machine(bool multiplayer) {
        emu::EmulatorHost::Options options;
        options.commands = &commands;
        options.events = &events;
        options.startThread = false;
        host = std::make_unique<emu::EmulatorHost>(options);
        host->setTwoPlayer(multiplayer);
        board = std::make_unique<Driver>(host.get());
        host->setDriver(board.get());
        board->boot("tarvek", 44100);
        if (!board->isRunning()) Fail("a board on a patched set did not boot");
        host->setTwoPlayer(multiplayer);
    }
    ~Machine() {
        board->shutdown();
        host->setDriver(nullptr);
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    void runFrames(int from, int to, uint8_t seed, bool render) {
        for (int f = from; f < to; ++f) {
            board->setPlayerInputs(1, padWord(seed, f, 1));
            board->setPlayerInputs(2, padWord(seed, f, 2));
            board->runFrame(render, 0, 0);
            while (commands.pop() != nullptr) continue;
            while (events.pop() != nullptr) continue;
        }
    }

    Block save() {
        static Block buffer(static_cast<std::size_t>(emu::kMaxStateSize), 0);
        int size = 0;
        if (!board->saveState(buffer.data(), &size, emu::kRollbackState, 0) || size <= 0)
            Fail("save refused");
        return Block(buffer.begin(), buffer.begin() + size);
    }

    emu::EmuCommandQueue commands;
    emu::EmuEventQueue events;
    std::unique_ptr<emu::EmulatorHost> host;
    std::unique_ptr<Driver> board;
};

std::size_t firstDifference(const Block& a, const Block& b) {
    return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first -
                                    a.begin());
}

template <class Driver>
void runBoard(bool multiplayer, int f1, int f2, uint8_t seed, bool renderAgain) {
    Block first;
    {
        Machine<Driver> m(multiplayer);
        m.runFrames(0, f1, seed, true);
        const Block saved = m.save();
        m.runFrames(f1, f1 + f2, seed, true);
        first = m.save();
        if (!m.board->loadState(saved.data(), static_cast<int>(saved.size()), emu::kRollbackState,
                                0))
            Fail("a saved rollback state was refused");
        m.runFrames(f1, f1 + f2, seed, renderAgain);
        const Block again = m.save();
        if (again != first)
            Fail("the re-run differs from the first run", firstDifference(again, first));
    }
    Machine<Driver> second(multiplayer);
    second.runFrames(0, f1 + f2, seed, true);
    const Block other = second.save();
    if (other != first) Fail("a second board ends in another state", firstDifference(other, first));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    Rig& r = rig();
    const uint8_t selector = data[0];
    const int boardIndex = (selector & 3) % 3;
    const bool multiplayer = (selector & 4) != 0;
    const bool xorPatch = (selector & 8) != 0;
    const int f1 = 1 + ((selector >> 4) & 3) * 2;
    const int f2 = 1 + ((selector >> 6) & 3);
    RomSet& set = r.sets[boardIndex];
    const romkit::RomImage& pristine = set.images[data[1] % set.images.size()];
    const std::size_t offset = (static_cast<std::size_t>(data[2]) << 16 |
                                static_cast<std::size_t>(data[3]) << 8 | data[4]) %
                               pristine.bytes.size();
    const bool renderAgain = (data[5] & 1) == 0;
    const uint8_t seed = static_cast<uint8_t>(data[5] >> 1);
    const std::size_t n = std::min(size - 6, pristine.bytes.size());

    std::vector<uint8_t> patched = pristine.bytes;
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t& b = patched[(offset + i) % patched.size()];
        b = xorPatch ? static_cast<uint8_t>(b ^ data[6 + i]) : data[6 + i];
    }
    const fs::path path = set.folder / "resources" / "game" / pristine.name;
    writeImageBytes(path, patched, offset, n);
    fs::current_path(set.folder);
    switch (boardIndex) {
        case 0:
            runBoard<emu::EmuTarvek>(multiplayer, f1, f2, seed, renderAgain);
            break;
        case 1:
            runBoard<emu::EmuTarvek2>(multiplayer, f1, f2, seed, renderAgain);
            break;
        default:
            runBoard<emu::EmuTarvek3>(multiplayer, f1, f2, seed, renderAgain);
            break;
    }
    fs::current_path(r.folder);
    writeImageBytes(path, pristine.bytes, offset, n);
    // Game 3 writes the snapshot of each stage its program reaches; the next
    // input starts without them.
    std::error_code ec;
    fs::remove_all(r.folder / "writable" / "resources", ec);
    return 0;
}
