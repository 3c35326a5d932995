// A host on private command and event queues with the fake online services
// wired in: the fixture the runtime tests share.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "tests/support/runtime/FakeDriver.h"
#include "tests/support/runtime/TestOnline.h"
#include "tests/support/zentra/FakeZentra.h"

namespace emu::test {

class HostFixture : public ::testing::Test {
protected:
    // Builds the host; `threaded` starts its emulator thread.
    void startHost(bool threaded) {
        online.netplay = &netplay;
        online.zentra = &zentra;
        online.peerLink = &link;
        online.zentraInstance = [this]() -> zentra::api::IZentra* { return &library; };
        host = std::make_unique<EmulatorHost>(
            EmulatorHost::Options{&commands, &events, &online, threaded});
    }
    // The host (and its thread) goes before the fakes it uses.
    void TearDown() override { host.reset(); }

    EmuCommandQueue commands;
    EmuEventQueue events;
    FakeNetplay netplay;
    FakeZentraManager zentra;
    zentra::test::FakeZentra library;
    PeerLink link;
    OnlineServices online;
    FakeDriver driver;
    std::unique_ptr<EmulatorHost> host;
};

}  // namespace emu::test
