// libFuzzer target over the three boards' save-block loads, on each road a
// block takes: the rollback road (loadState), the state-file road
// (loadStateFileInto) and the stage start that loads a stage snapshot.
//
// The boards run on their synthetic ROM sets, booted once. Every input starts
// from a saved state of the chosen board, edits a copy of a saved block (the
// same moment or a later one; a rollback state on the rollback road, a state
// file on the other two) and loads it. Beyond "no crash, no sanitizer
// report": a refused load leaves the machine's save byte for byte as it was
// (the stage start, which uses up its start-pending flag, leaves the state
// file's bytes as they were; game 3's, which then prepares the game from the
// running machine, leaves every CPU and chip block as it was), and an
// accepted load saves a block that loads again and saves the same bytes.
//
// Input: a selector byte, then edits of three bytes each.
//   selector bits 0-1: board (0 to 2; 3 is board 0), bit 2: multiplayer flag,
//   bits 3-4: road (0 loadState of a rollback state, 1 state file, 2 stage
//   start, 3 the rest of the input is the whole block, through the state
//   file when bit 6 is set, else loadState), bit 5: run a frame afterwards,
//   bit 6: edit the later block, bit 7: edits XOR instead of setting.
//   edit: a 16-bit offset, big-endian (top bit set: the other 15 bits spread
//   over the whole block; clear: a byte of the CPU and chip blocks and the
//   board's numbers), then the value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "Emulator/runtime/StateFiles.h"
#include "tools/romkit/Game1Rom.h"
#include "tools/romkit/Game2Rom.h"
#include "tools/romkit/Game3Rom.h"
#include "tools/romkit/RomImage.h"

namespace {

namespace fs = std::filesystem;
using Block = std::vector<uint8_t>;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

// One booted board and what the fuzzer needs of it.
struct Board {
    std::shared_ptr<void> owner;  // the board itself (its type deletes it)
    emu::Board* driver = nullptr;
    std::size_t chipBytes = 0;     // the CPU and chip blocks at the start of a block
    const char* snapshot[2] = {};  // stage-1 snapshot name: one player, two players
    std::function<int&()> level;
    std::function<bool&()> startPending;
    // Saved blocks per form (rollback state, state file) and multiplayer flag.
    Block base[2][2], later[2][2];
};

// The index of a form in Board's saved blocks.
constexpr int formIndex(int form) {
    return form == emu::kStateFile ? 1 : 0;
}

struct Rig {
    fs::path folder;
    emu::EmuCommandQueue commands;
    emu::EmuEventQueue events;
    std::unique_ptr<emu::EmulatorHost> host;
    Board boards[3];
};

// Saves into one buffer of the maximum size, kept for the whole run (a fresh
// 10 MB buffer per save would cost more than the loads under test).
Block saveOf(emu::EmulatorBase& driver, int form = emu::kRollbackState) {
    static Block buffer(static_cast<std::size_t>(emu::kMaxStateSize), 0);
    if (driver.maxStateSize() > static_cast<int>(buffer.size()))
        Fail("state larger than the bound");
    int size = 0;
    if (!driver.saveState(buffer.data(), &size, form, 0)) Fail("save refused");
    if (size <= 0 || size > driver.maxStateSize()) Fail("impossible save size");
    return Block(buffer.begin(), buffer.begin() + size);
}

bool loadOf(emu::EmulatorBase& driver, const Block& block) {
    return driver.loadState(block.data(), static_cast<int>(block.size()), emu::kRollbackState, 0);
}

template <class Driver>
void bootBoard(Rig& rig, Board& b, const std::vector<romkit::RomImage>& roms, const char* name) {
    const fs::path dir = rig.folder / name;
    std::string error;
    if (!romkit::writeRomSet(dir, roms, error)) {
        std::fprintf(stderr, "cannot write the %s ROM set: %s\n", name, error.c_str());
        std::abort();
    }
    fs::current_path(dir);
    auto driver = std::make_shared<Driver>(rig.host.get());
    rig.host->setDriver(driver.get());
    driver->boot("tarvek", 44100);
    if (!driver->isRunning()) Fail("boot failed");
    Driver* d = driver.get();
    b.level = [d]() -> int& { return d->vars().level; };
    b.startPending = [d]() -> bool& { return d->vars().startPending; };
    for (int mp = 0; mp < 2; ++mp) {
        rig.host->setTwoPlayer(mp != 0);
        for (int i = 0; i < 3; ++i) d->runFrame(true, 0, 0);
        for (int form : {emu::kRollbackState, emu::kStateFile})
            b.base[formIndex(form)][mp] = saveOf(*d, form);
        for (int i = 0; i < 2; ++i) d->runFrame(true, 0, 0);
        for (int form : {emu::kRollbackState, emu::kStateFile})
            b.later[formIndex(form)][mp] = saveOf(*d, form);
    }
    b.driver = d;
    b.owner = std::move(driver);
    fs::current_path(rig.folder);
}

Rig& rig() {
    static Rig* r = [] {
        auto* made = new Rig;
        made->folder = fs::temp_directory_path() /
                       ("td_board_state_fuzz_" + std::to_string(static_cast<long>(::getpid())));
        fs::create_directories(made->folder / "writable");
        emu::setWritableDirectoryOverride((made->folder / "writable").string());
        emu::setRuntimeLogSink([](const std::string&) {});
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(rig().folder, ec);
        });
        emu::EmulatorHost::Options options;
        options.commands = &made->commands;
        options.events = &made->events;
        options.startThread = false;
        made->host = std::make_unique<emu::EmulatorHost>(options);

        Board& g1 = made->boards[0];
        bootBoard<emu::EmuTarvek>(*made, g1, romkit::game1::buildRoms(), "game1");
        g1.chipBytes = emu::HD6309::kSaveBlockSize + emu::hd63701::kSaveBlockSize +
                       emu::m6809::kSaveBlockSize + emu::YM2151::kBlockSize +
                       2 * emu::MSM5205::kBlockSize;
        g1.snapshot[0] = "resources/game/tarvek1_stage1";
        g1.snapshot[1] = "resources/game/tarvek1_multi_stage1";

        Board& g2 = made->boards[1];
        bootBoard<emu::EmuTarvek2>(*made, g2, romkit::game2::buildRoms(), "game2");
        g2.chipBytes = emu::HD6309::kSaveBlockSize + 2 * emu::Z80::kSaveBlockSize +
                       emu::YM2151::kBlockSize + emu::OKIM6295::kBlockSize;
        g2.snapshot[0] = "resources/game/tarvek2_stage1";
        g2.snapshot[1] = "resources/game/tarvek2_multi_stage1";

        Board& g3 = made->boards[2];
        bootBoard<emu::EmuTarvek3>(*made, g3, romkit::game3::buildRoms(), "game3");
        g3.chipBytes = emu::kM68000SaveBlockSize + emu::Z80::kSaveBlockSize +
                       emu::YM2151::kBlockSize + emu::OKIM6295::kBlockSize;
        g3.snapshot[0] = "resources/game/tarvek3_stage1";
        g3.snapshot[1] = "resources/game/tarvek3_multi_stage1";
        return made;
    }();
    return *r;
}

void writeFile(const fs::path& path, const uint8_t* data, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) Fail("cannot write the state file");
}

void drainEvents(Rig& r) {
    while (r.events.pop() != nullptr) continue;
}

bool samePrefix(const Block& a, const Block& b, std::size_t n) {
    return a.size() >= n && b.size() >= n && std::equal(a.begin(), a.begin() + n, b.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Rig& r = rig();
    const uint8_t selector = data[0];
    const int boardIndex = (selector & 3) % 3;
    const int mp = (selector >> 2) & 1;
    const int road = (selector >> 3) & 3;
    const bool runAfter = (selector & 0x20) != 0;
    const bool fromLater = (selector & 0x40) != 0;
    const bool xorEdits = (selector & 0x80) != 0;
    ++data;
    --size;

    Board& b = r.boards[boardIndex];
    emu::Board& driver = *b.driver;
    r.host->setDriver(&driver);
    r.host->setTwoPlayer(mp != 0);
    if (!loadOf(driver, b.base[formIndex(emu::kRollbackState)][mp]))
        Fail("a saved block was refused");
    const Block before = saveOf(driver);
    const Block fileBefore = saveOf(driver, emu::kStateFile);

    Block block;
    if (road == 3) {
        block.assign(data, data + size);
    } else {
        const int form = formIndex(road == 0 ? emu::kRollbackState : emu::kStateFile);
        block = fromLater ? b.later[form][mp] : b.base[form][mp];
        const std::size_t hot = std::min(block.size(), b.chipBytes + 128);
        for (std::size_t at = 0; at + 3 <= size; at += 3) {
            const std::size_t raw = static_cast<std::size_t>((data[at] & 0x7F) << 8 | data[at + 1]);
            const std::size_t offset = (data[at] & 0x80) ? raw * block.size() / 0x8000 : raw % hot;
            block[offset] =
                xorEdits ? static_cast<uint8_t>(block[offset] ^ data[at + 2]) : data[at + 2];
        }
    }

    bool accepted = false;
    bool stageRoad = false;
    if (road == 0 || (road == 3 && !fromLater)) {
        accepted =
            driver.loadState(block.data(), static_cast<int>(block.size()), emu::kRollbackState, 0);
    } else if (road == 1 || road == 3) {
        writeFile(r.folder / "writable" / "fuzz_state", block.data(), block.size());
        accepted = emu::loadStateFileInto(driver, "fuzz_state");
    } else {
        stageRoad = true;
        writeFile(r.folder / "writable" / b.snapshot[mp], block.data(), block.size());
        b.level() = -7;
        b.startPending() = true;
        // Games 1 and 2 take the two-player snapshot when player 2 takes part.
        driver.startStage(1, -1, mp != 0 ? 1 : -1, 0);
        accepted = b.level() == 1;
        if (b.level() == -7 && boardIndex != 2) b.level() = 1;
    }

    const Block after = saveOf(driver);
    if (!accepted) {
        if (stageRoad && boardIndex == 2) {
            if (!samePrefix(after, before, b.chipBytes)) Fail("a refused snapshot changed a chip");
        } else if (stageRoad) {
            if (saveOf(driver, emu::kStateFile) != fileBefore)
                Fail("a refused snapshot changed the machine");
        } else if (after != before) {
            Fail("a refused load changed the machine");
        }
    } else if (!stageRoad) {
        if (!loadOf(driver, after)) Fail("a saved block of an accepted load was refused");
        if (saveOf(driver) != after) Fail("an accepted block does not save the same again");
    }
    if (runAfter) driver.runFrame(true, 0, 0);
    drainEvents(r);
    return 0;
}
