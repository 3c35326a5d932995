// One side of an online match in a test: its own command and event queues,
// peer-link record, netplay host and emulator host (no thread: the test's
// thread is marked as its emulator thread), with a board given by the test.
// Two sides share a FakeNetworkingPair and a manual clock. Header-only,
// shared by the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/EmulatorThread.h"
#include "Emulator/runtime/OnlineServices.h"
#include "online/netplay/NetplayHost.h"
#include "tests/support/online/FakeNetworkingPair.h"

namespace online::test {

struct NetplaySide {
    NetplaySide(FakeNetworkingPair& pair, int side, ManualRollbackClock& clock, uint32_t seed)
        : random(seed) {
        ids.ownId = pair.id(side);
        ids.remoteId = pair.id(1 - side);
        NetplayHost::Options options;
        options.ids = &ids;
        zentra::api::INetworking* end = &pair.end(side);
        options.networking = [end] { return end; };
        options.clock = &clock;
        options.random = &random;
        netplay = std::make_unique<NetplayHost>(options);
        online.netplay = netplay.get();
        online.peerLink = &ids;
        emu::EmulatorHost::Options hostOptions;
        hostOptions.commands = &commands;
        hostOptions.events = &events;
        hostOptions.online = &online;
        hostOptions.startThread = false;
        host = std::make_unique<emu::EmulatorHost>(hostOptions);
        netplay->setEmulatorHost(host.get());
        netplay->setRequestedPlayerNumber(side == 0 ? 1 : 2);
    }

    ~NetplaySide() {
        host->setDriver(nullptr);
        netplay.reset();
        host.reset();
    }

    // The events posted since the last call, as "kind" texts:
    // "wait 0 1" (show-wait), "wait 0 0", "wait 1 1", "connect N",
    // "lobby-error", "close", "game-over", "high-score N", "achievement N",
    // "other".
    std::vector<std::string> takeEvents() {
        std::vector<std::string> out;
        while (std::unique_ptr<emu::EmuEvent> owned = events.pop()) {
            emu::EmuEvent* e = owned.get();
            if (auto* w = dynamic_cast<emu::EmulatorShowWaitEvent*>(e)) {
                out.push_back("wait " + std::to_string(w->kind) + " " + (w->visible ? "1" : "0"));
            } else if (auto* c = dynamic_cast<emu::EmulatorConnectEvent*>(e)) {
                out.push_back("connect " + std::to_string(c->localPlayerNumber));
            } else if (dynamic_cast<emu::EmulatorLobbyErrorEvent*>(e) != nullptr) {
                out.push_back("lobby-error");
            } else if (dynamic_cast<emu::EmulatorCloseP2PEvent*>(e) != nullptr) {
                out.push_back("close");
            } else if (dynamic_cast<emu::EmulatorGameOverEvent*>(e) != nullptr) {
                out.push_back("game-over");
            } else if (auto* h = dynamic_cast<emu::EmulatorHighScoreEvent*>(e)) {
                out.push_back("high-score " + std::to_string(h->score));
            } else if (auto* a = dynamic_cast<emu::EmulatorAchievementEvent*>(e)) {
                out.push_back("achievement " + std::to_string(a->achievementId));
            } else {
                out.push_back("other");
            }
        }
        return out;
    }

    // The test's thread drives this side as its emulator thread.
    emu::EmulatorThreadMark emulatorThread;
    SeededRollbackRandom random;
    emu::EmuCommandQueue commands;
    emu::EmuEventQueue events;
    emu::PeerLink ids;
    emu::OnlineServices online;
    std::unique_ptr<NetplayHost> netplay;
    std::unique_ptr<emu::EmulatorHost> host;
};

}  // namespace online::test
