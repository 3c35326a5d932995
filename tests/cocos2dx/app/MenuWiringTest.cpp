// The application's wiring of the menus: every seam the menus refuse to start
// without is set by it, and its display wake-up holds the screen saver off.
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "cocos2dx/TarvekDoravev/AppDelegate.h"
#include "cocos2dx/common/menus/EmuScene.h"
#include "cocos2dx/common/menus/MenuServices.h"
#include "cocos2dx/common/menus/ScreenHooks.h"

namespace app::test {
namespace {

class MenuWiringTest : public ::testing::Test {
protected:
    void SetUp() override { resetSeams(); }
    void TearDown() override { resetSeams(); }
    // The three hook singletons live for the whole process, so each case clears them before it
    // runs and again after it ends, so that nothing one test sets carries into the next.
    static void resetSeams() {
        menus::MenuServices::instance().reset();
        menus::ScreenHooks::instance().reset();
        menus::EmuSceneHooks::instance().reset();
    }
};

TEST_F(MenuWiringTest, TheApplicationSetsEverySeamTheMenusNeed) {
    // Confirming first that some seams are unset after the reset means the empty list below can
    // only come from connectMenuServices filling them.
    ASSERT_FALSE(menus::unsetMenuSeams().empty())
        << "the tables leave some seams to the application";
    connectMenuServices(nullptr);
    EXPECT_EQ(menus::unsetMenuSeams(), std::vector<std::string>{});
    menus::ScreenHooks& hooks = menus::ScreenHooks::instance();
    EXPECT_EQ(hooks.createMultiplayerSelect(), nullptr) << "no online screens in this build";
    EXPECT_EQ(hooks.createLeaderboard(), nullptr);
    EXPECT_EQ(hooks.createMultiplayerParty(), nullptr);
}

TEST_F(MenuWiringTest, TheDisplayWakeUpTurnsTheScreenSaverBackOff) {
    // The dummy driver lets the video subsystem start with no real display; the last argument of 1
    // overwrites any value already in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    connectMenuServices(nullptr);
    // Turning the saver on first means that the false read afterwards comes from wakeDisplay and
    // not from whatever state video start-up left.
    SDL_EnableScreenSaver();
    ASSERT_TRUE(SDL_IsScreenSaverEnabled());
    menus::MenuServices::instance().wakeDisplay();
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace app::test
