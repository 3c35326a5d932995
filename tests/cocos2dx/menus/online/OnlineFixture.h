// Two players of the online screens, each with its own stand-in peer-library
// client over one shared in-memory lobby service: the screens' presenters
// post commands to the player's queue, and emulatorPass() runs them and
// delivers the library's notifications, as the emulator thread would.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cocos2dx/common/menus/online/OnlineLink.h"
#include "tests/support/zentra/FakeLobbyService.h"

namespace menutest {

// The data of an open public lobby of game 1, arcade, first stage, easy.
inline std::map<std::string, std::string> openLobbyData(const std::string& name) {
    return {{"name", name}, {"start", "0"}, {"private", "0"},   {"game", "0"},
            {"mode", "0"},  {"stage", "0"}, {"difficulty", "0"}};
}

struct OnlinePlayer {
    OnlinePlayer(zentra::test::LobbyService& service, uint64_t user, const std::string& name)
        : client(service, user, name) {}
    menus::OnlineLink link() {
        menus::OnlineLink link;
        link.manager = &client.manager;
        link.matchmaking = [this] { return &client; };
        link.userName = [this] { return client.name(); };
        link.setDelegate = [this](online::ZentraDelegate* d) { client.delegate = d; };
        link.delegate = [this] { return client.delegate; };
        link.post = [this](std::unique_ptr<emu::EmuCommand> command) {
            posted.push_back(std::move(command));
        };
        return link;
    }
    // Runs the posted commands, then delivers the notifications.
    void emulatorPass() {
        for (int round = 0; round < 8 && (!posted.empty() || round == 0); ++round) {
            std::vector<std::unique_ptr<emu::EmuCommand>> now;
            now.swap(posted);
            for (auto& command : now) client.run(std::move(command));
            client.process();
        }
    }

    zentra::test::FakeLobbyClient client;
    std::vector<std::unique_ptr<emu::EmuCommand>> posted;
};

class OnlineTest : public ::testing::Test {
protected:
    zentra::test::LobbyService service_;
    OnlinePlayer host_{service_, zentra::api::ZentraID::FromRealId(2, 100).ToUint64(), "Ann"};
    OnlinePlayer guest_{service_, zentra::api::ZentraID::FromRealId(2, 200).ToUint64(), "Bob"};

    // Both emulator threads, a few times (notifications cross between them).
    void settle() {
        for (int i = 0; i < 4; ++i) {
            host_.emulatorPass();
            guest_.emulatorPass();
        }
    }
};

}  // namespace menutest
