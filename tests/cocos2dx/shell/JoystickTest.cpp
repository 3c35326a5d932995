// Joysticks through SDL2's virtual joysticks: hat, axes and buttons reach the
// records and the pad bits, inactive windows leave events queued, polls take
// at most 20 events, refresh follows plugging, and only the subsystems a
// handler started are quit.
#include <cstdlib>

#include <SDL.h>
#include <gtest/gtest.h>

#include "cocos2dx/common/shell/KeyBindings.h"
#include "cocos2dx/common/shell/SDLJoystickHandler.h"
#include "tests/cocos2dx/shell/ShellFixture.h"

namespace {

using namespace shell;

// Fixture that starts the joystick subsystem itself, attaches one virtual pad and lets the handler
// open it. Each test then drives that pad through stick_.
class JoystickTest : public shelltest::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The dummy driver lets SDL video start without a display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // The test starts the joystick subsystem before the handler opens, so the handler does not
        // own it.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        // The virtual pad has 2 axes, 8 buttons and 1 hat, which RecordsTheDeviceShape checks
        // back.
        device_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 8, 1);
        ASSERT_GE(device_, 0) << SDL_GetError();
        handler_.openJoysticks();
        ASSERT_EQ(handler_.joysticks().size(), 1u);
        stick_ = handler_.joysticks().at(0).handle;
        ASSERT_NE(stick_, nullptr);
        // Drop the events of the initial state.
        handler_.pollEvents();
        handler_.pollEvents();
    }
    void TearDown() override {
        // The handler closes before the device is detached and the subsystem is quit. The active
        // flag is reset because one test clears it.
        handler_.closeJoysticks();
        SDL_JoystickDetachVirtual(device_);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        applicationActiveFlag().store(1);
        ShellFixture::TearDown();
    }

    uint32_t padBits(bool& pause) {
        // With no strings loader, the bindings still give the built-in pad codes for player 0.
        // joystickPadBits turns the record's state into bits and sets pause separately.
        KeyBindings bindings(nullptr);
        return joystickPadBits(handler_.joysticks().at(0), bindings.getBindings(0, kDevicePad),
                               pause);
    }

    int device_ = -1;
    SDL_Joystick* stick_ = nullptr;
    SDLJoystickHandler handler_;
};

TEST_F(JoystickTest, RecordsTheDeviceShape) {
    const JoystickRecord& record = handler_.joysticks().at(0);
    EXPECT_EQ(record.axisCount, 2);
    EXPECT_EQ(record.hatCount, 1);
    EXPECT_EQ(record.buttonCount, 8);
    EXPECT_TRUE(handler_.isValidJoystick(0));
    EXPECT_FALSE(handler_.isValidJoystick(1));
    EXPECT_FALSE(handler_.isValidJoystick(-1));
    // SDL's joystick part was running; this handler started the video only.
    EXPECT_EQ(handler_.startedSubsystems(), static_cast<uint32_t>(SDL_INIT_VIDEO));
}

TEST_F(JoystickTest, HatAxesAndButtonsBecomePadBits) {
    struct Case {
        const char* label;
        Uint8 hat;
        Sint16 x;
        Sint16 y;
        int button;  // pressed button, -1 none
        uint32_t bits;
        bool pause;
    };
    // Axis values of 12000 and more in size set a direction, while 10000 and -9000 do not. Button
    // 5 is the pad code of both btn_coin and btn_rb, yet only btn_rb shows up. Button 6 sets pause
    // without giving a bit.
    const Case cases[] = {
        {"HatUpRight", SDL_HAT_RIGHTUP, 0, 0, -1, pad_up | pad_right, false},
        {"HatDownLeft", SDL_HAT_LEFTDOWN, 0, 0, -1, pad_down | pad_left, false},
        {"AxisRight", SDL_HAT_CENTERED, 20000, 0, -1, pad_right, false},
        {"AxisUpLeft", SDL_HAT_CENTERED, -12000, -30000, -1, pad_left | pad_up, false},
        {"AxisInsideDeadZone", SDL_HAT_CENTERED, 10000, -9000, -1, 0, false},
        {"ButtonA", SDL_HAT_CENTERED, 0, 0, 0, btn_a, false},
        {"StartWithDown", SDL_HAT_DOWN, 0, 0, 7, pad_down | btn_start, false},
        {"CoinIsIgnoredButRbShares", SDL_HAT_CENTERED, 0, 0, 5, btn_rb, false},
        {"PauseButton", SDL_HAT_CENTERED, 0, 0, 6, 0, true},
    };
    for (const Case& c : cases) {
        SDL_JoystickSetVirtualHat(stick_, 0, c.hat);
        SDL_JoystickSetVirtualAxis(stick_, 0, c.x);
        SDL_JoystickSetVirtualAxis(stick_, 1, c.y);
        // Every button is written each round, so a button pressed in the previous case is
        // released.
        for (int b = 0; b < 8; ++b) SDL_JoystickSetVirtualButton(stick_, b, b == c.button);
        handler_.pollEvents();
        handler_.pollEvents();
        const JoystickRecord& record = handler_.joysticks().at(0);
        // The record holds the raw hat and axis values, not the pad bits.
        EXPECT_EQ(record.hats[0], c.hat) << c.label;
        EXPECT_EQ(record.axes[0], c.x) << c.label;
        EXPECT_EQ(record.axes[1], c.y) << c.label;
        bool pause = false;
        EXPECT_EQ(padBits(pause), c.bits) << c.label;
        EXPECT_EQ(pause, c.pause) << c.label;
    }
}

TEST_F(JoystickTest, ChangedIndicesAreReturned) {
    SDL_JoystickSetVirtualButton(stick_, 2, 1);
    // pollEvents returns the indices of the joysticks whose record changed. Once the change is
    // consumed, the next poll returns an empty set.
    std::set<int> changed = handler_.pollEvents();
    EXPECT_EQ(changed, std::set<int>{0});
    EXPECT_EQ(handler_.joysticks().at(0).buttons[2], 1);
    EXPECT_TRUE(handler_.pollEvents().empty());
}

TEST_F(JoystickTest, InactiveWindowLeavesEventsQueued) {
    // While the active flag is 0, the press stays in SDL's queue and the record is untouched. Once
    // the flag is back to 1, the same event is applied.
    applicationActiveFlag().store(0);
    SDL_JoystickSetVirtualButton(stick_, 1, 1);
    EXPECT_TRUE(handler_.pollEvents().empty());
    EXPECT_EQ(handler_.joysticks().at(0).buttons[1], 0);
    applicationActiveFlag().store(1);
    EXPECT_EQ(handler_.pollEvents(), std::set<int>{0});
    EXPECT_EQ(handler_.joysticks().at(0).buttons[1], 1);
}

TEST_F(JoystickTest, MoreThanTwentyEventsTakeSeveralPolls) {
    for (int i = 1; i <= 25; ++i) {
        SDL_JoystickSetVirtualAxis(stick_, 0, static_cast<Sint16>(i * 1000));
        // Updating after each value queues it as its own axis event, giving at least 25 events.
        SDL_JoystickUpdate();
    }
    // Counts the queued joystick events from axis motion through button-up without removing them.
    auto queued = [] {
        SDL_PumpEvents();
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_JOYAXISMOTION, SDL_JOYBUTTONUP);
    };
    int before = queued();
    ASSERT_GE(before, 25);
    handler_.pollEvents();
    // One poll removes exactly 20 events, so the axis has not yet reached the last value, 25 ×
    // 1000 = 25000. The second poll applies the rest.
    EXPECT_EQ(queued(), before - 20);
    EXPECT_LT(handler_.joysticks().at(0).axes[0], 25000);
    handler_.pollEvents();
    EXPECT_EQ(handler_.joysticks().at(0).axes[0], 25000);
}

TEST_F(JoystickTest, RefreshFollowsPluggingAndUnplugging) {
    // refreshJoysticks returns how many joysticks are open after it. The new 4-button pad is added
    // at index 1, and after it is unplugged the original 8-button pad is again at index 0.
    EXPECT_EQ(handler_.refreshJoysticks(), 1);
    int second = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
    ASSERT_GE(second, 0);
    EXPECT_EQ(handler_.refreshJoysticks(), 2);
    EXPECT_EQ(handler_.joysticks().at(1).buttonCount, 4);
    SDL_JoystickDetachVirtual(second);
    EXPECT_EQ(handler_.refreshJoysticks(), 1);
    EXPECT_EQ(handler_.joysticks().at(0).buttonCount, 8);
}

TEST(JoystickHandlerTest, QuitsOnlyWhatItStarted) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // Video is already running, so the handler starts only the joystick subsystem and quits only
    // that one on close.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        SDLJoystickHandler handler;
        handler.openJoysticks();
        EXPECT_EQ(handler.startedSubsystems(), static_cast<uint32_t>(SDL_INIT_JOYSTICK));
        handler.closeJoysticks();
        EXPECT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
        EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // With nothing running, a handler starts SDL and shuts it down again.
    SDLJoystickHandler handler;
    handler.openJoysticks();
    EXPECT_NE(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
    EXPECT_TRUE(handler.pollEvents().empty());
    handler.closeJoysticks();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
}

}  // namespace
