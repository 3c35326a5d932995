// Headless engine, an in-memory settings store, key bindings read from it,
// menu services that record sounds and post to the test's own command queue,
// and SDL's joystick part for virtual joysticks.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>

#include "cocos2dx/common/menus/MenuServices.h"
#include "cocos2dx/common/menus/SceneFactory.h"
#include "cocos2dx/common/menus/ScreenHooks.h"
#include "cocos2dx/common/shell/KeyBindings.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "tests/support/HeadlessEngine.h"

namespace menutest {

// The online screens as a build without them sets them: none is made.
inline void withoutOnlineScreens(menus::ScreenHooks& hooks) {
    const auto none = [] { return static_cast<cocos2d::CCScene*>(nullptr); };
    hooks.createMultiplayerSelect = none;
    hooks.createLeaderboard = none;
    hooks.createMultiplayerParty = none;
}

class MenuFixture : public cocos2d::test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        shell::installSettingsStore(&store_);
        menus::MenuServices& services = menus::MenuServices::instance();
        services.reset();
        services.commands = &queue_;
        services.hostTwoPlayer = [this] { return twoPlayer_; };
        services.playEffect = [this](const char* name) { sounds_.push_back(name); };
        services.seconds = [this] { return wallSeconds_; };
        services.wakeDisplay = [this] { ++wakes_; };
        services.prepareHud = [this] { ++hudPreparations_; };
        services.setGameMode = [this](int mode) { gameModes_.push_back(mode); };
        withoutOnlineScreens(menus::ScreenHooks::instance());
        ASSERT_EQ(menus::unsetMenuSeams(), std::vector<std::string>{}) << "an unset seam";
        menus::clearScreens();
    }

    void TearDown() override {
        while (queue_.pop() != nullptr) continue;
        menus::clearScreens();
        EngineTest::TearDown();
        menus::MenuServices::instance().reset();
        shell::installSettingsStore(nullptr);
        shell::KeyBindings::instance().load();
        if (virtualJoystick_ >= 0) SDL_JoystickDetachVirtual(virtualJoystick_);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }

    // Runs a scene holding the layer and lets its entering transition finish.
    void runLayer(cocos2d::CCLayer* layer) {
        cocos2d::CCScene* scene = cocos2d::CCScene::create();
        scene->addChild(layer);
        director_->runWithScene(scene);
        frame();
        frame();
    }

    shell::MemorySettingsStore store_;
    emu::EmuCommandQueue queue_;
    bool twoPlayer_ = false;
    int hudPreparations_ = 0;
    std::vector<int> gameModes_;
    std::vector<std::string> sounds_;
    long long wallSeconds_ = 1000;
    int wakes_ = 0;
    int virtualJoystick_ = -1;
};

}  // namespace menutest
