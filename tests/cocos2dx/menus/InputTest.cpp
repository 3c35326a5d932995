// Input conversion of the layer base: keyboard on release through the player
// bindings, joystick on press (once per press), the mouse's back button, and
// the display wake-up.
#include <gtest/gtest.h>

#include "cocos2dx/common/menus/BriskoCCLayer.h"
#include "tests/cocos2dx/menus/MenuFixture.h"

namespace {

using namespace cocos2d;
using namespace menus;

// Each handler records the action and currentPlayer_, such as "up/0". -1 marks input tied to no
// player.
class RecordingLayer : public BriskoCCLayer {
public:
    static RecordingLayer* create() {
        auto* layer = new RecordingLayer();
        layer->init();
        layer->autorelease();
        return layer;
    }
    void onUp() override { record("up"); }
    void onDown() override { record("down"); }
    void onLeft() override { record("left"); }
    void onRight() override { record("right"); }
    void onValidate() override { record("validate"); }
    void onStart() override { record("start"); }
    void keyBackClicked() override { record("back"); }

    void record(const std::string& what) {
        calls.push_back(what + "/" + std::to_string(currentPlayer_));
    }
    std::vector<std::string> calls;
};

class InputTest : public menutest::MenuFixture {
protected:
    // Both players' pad buttons 0 and 1 are bound here. The joystick tests rely on button 0 to
    // validate and button 1 to go back.
    void SetUp() override {
        MenuFixture::SetUp();
        // Player 1: arrows and Z; player 2: W S A D and G.
        const std::pair<const char*, int> keys[] = {{"p1_pad_up_keyboard", 38},
                                                    {"p1_pad_down_keyboard", 40},
                                                    {"p1_pad_left_keyboard", 37},
                                                    {"p1_pad_right_keyboard", 39},
                                                    {"p1_btn_c_keyboard", 'Z'},
                                                    {"p2_pad_up_keyboard", 'W'},
                                                    {"p2_pad_down_keyboard", 'S'},
                                                    {"p2_pad_left_keyboard", 'A'},
                                                    {"p2_pad_right_keyboard", 'D'},
                                                    {"p2_btn_c_keyboard", 'G'},
                                                    {"p1_btn_a_pad", 0},
                                                    {"p1_btn_b_pad", 1},
                                                    {"p2_btn_a_pad", 0},
                                                    {"p2_btn_b_pad", 1}};
        for (const auto& [key, code] : keys) store_.setIntegerForKey(key, code);
        // Reloads the bindings so the values just stored take effect.
        shell::KeyBindings::instance().load();
    }

    // The false argument marks a release, the only keyboard event that acts. The table sends the
    // press with true first.
    void keyUp(int key) { director_->getKeyboardDispatcher()->dispatchKeyboardMSG(key, false, 0); }
};

// Enter (13) validates with player -1 when it is bound to nothing, with one or two players, but
// does nothing with 0 players. 'W' is ignored with one player and found as player 2 (index 1) with
// two.
TEST_F(InputTest, KeyReleaseTable) {
    struct Case {
        const char* label;
        int players;
        int key;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"BoundUp", 1, 38, {"up/0"}},
        {"BoundDown", 1, 40, {"down/0"}},
        {"BoundLeft", 1, 37, {"left/0"}},
        {"BoundRight", 1, 39, {"right/0"}},
        {"BoundValidate", 1, 'Z', {"validate/0"}},
        {"EnterWithoutBinding", 1, 13, {"validate/-1"}},
        {"UnboundKey", 1, 'Q', {}},
        {"SecondPlayerIgnoredWithOnePlayer", 1, 'W', {}},
        {"PlayerScanFindsPlayer2", 2, 'W', {"up/1"}},
        {"PlayerScanPlayer2Validate", 2, 'G', {"validate/1"}},
        {"EnterWithTwoPlayers", 2, 13, {"validate/-1"}},
        {"NoPlayers", 0, 13, {}},
    };
    // One layer serves every case. nb_simultaneous_players changes without a reload, so the count
    // is read at dispatch time.
    RecordingLayer* layer = RecordingLayer::create();
    runLayer(layer);
    ASSERT_TRUE(layer->isKeyboardEnabled());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        store_.setIntegerForKey("nb_simultaneous_players", c.players);
        layer->calls.clear();
        director_->getKeyboardDispatcher()->dispatchKeyboardMSG(c.key, true, 0);
        EXPECT_TRUE(layer->calls.empty()) << "a key press must not act";
        keyUp(c.key);
        EXPECT_EQ(layer->calls, c.calls);
    }
}

// Binding player 1's up to 13 makes the binding win over Enter's validate fallback.
TEST_F(InputTest, DirectionKeyOfPlayer1NeverValidatesEvenIfEnter) {
    store_.setIntegerForKey("p1_pad_up_keyboard", 13);
    shell::KeyBindings::instance().load();
    RecordingLayer* layer = RecordingLayer::create();
    runLayer(layer);
    keyUp(13);
    EXPECT_EQ(layer->calls, std::vector<std::string>{"up/0"});
}

// Only the key-up message acts, and each call gives at most one action. pad_up | btn_a yields only
// up, btn_b back, btn_start start, and btn_d nothing, all with player -1.
TEST_F(InputTest, PadDispatchTakesTheFirstBitOnReleaseMessageOnly) {
    RecordingLayer* layer = RecordingLayer::create();
    runLayer(layer);
    layer->onPadButtons(shell::pad_up | shell::btn_a, kMessageKeyDown);
    EXPECT_TRUE(layer->calls.empty());
    layer->onPadButtons(shell::pad_up | shell::btn_a, kMessageKeyUp);
    layer->onPadButtons(shell::btn_b, kMessageKeyUp);
    layer->onPadButtons(shell::btn_start, kMessageKeyUp);
    layer->onPadButtons(shell::btn_d, kMessageKeyUp);
    EXPECT_EQ(layer->calls, (std::vector<std::string>{"up/-1", "back/-1", "start/-1"}));
}

// The running layer is the mouse delegate. Button 0x01 alone does nothing; with kMouseExtraButton1
// set it means back. Turning input off clears the delegate.
TEST_F(InputTest, MouseExtraButtonIsBack) {
    RecordingLayer* layer = RecordingLayer::create();
    runLayer(layer);
    BriskoMouseDelegate* mouse = MenuServices::instance().mouseDelegate;
    ASSERT_EQ(mouse, layer) << "the running layer is the mouse delegate";
    mouse->onMouseButtonsDown(0x01);
    EXPECT_TRUE(layer->calls.empty());
    mouse->onMouseButtonsDown(0x01 | kMouseExtraButton1);
    EXPECT_EQ(layer->calls, std::vector<std::string>{"back/-1"});
    layer->setInputEnabled(false);
    EXPECT_EQ(MenuServices::instance().mouseDelegate, nullptr);
}

// 50 s of wall time wakes nothing and 51 s wakes once. A further frame with no added time does not
// wake again.
TEST_F(InputTest, DisplayWakeAfterMoreThanFiftySeconds) {
    RecordingLayer* layer = RecordingLayer::create();
    runLayer(layer);
    wallSeconds_ += 50;
    frame();
    EXPECT_EQ(wakes_, 0);
    wallSeconds_ += 1;
    frame();
    EXPECT_EQ(wakes_, 1);
    frame();
    EXPECT_EQ(wakes_, 1);
}

// Attaches a virtual controller with 2 axes, 4 buttons and 1 hat before the layer runs, so the
// layer opens it. Two frames pass and the calls are cleared, so startup events are not counted.
class JoystickInputTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        device_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
        ASSERT_GE(device_, 0) << SDL_GetError();
        virtualJoystick_ = device_;
        layer_ = RecordingLayer::create();
        runLayer(layer_);
        ASSERT_TRUE(layer_->isJoystickEnabled());
        ASSERT_EQ(layer_->joysticks().size(), 1u);
        stick_ = layer_->joysticks().at(0).handle;
        frame();
        frame();
        layer_->calls.clear();
    }
    // Sets the virtual button, then runs one frame so the layer sees the change.
    void press(int button, bool down) {
        SDL_JoystickSetVirtualButton(stick_, button, down ? 1 : 0);
        frame();
    }

    int device_ = -1;
    SDL_Joystick* stick_ = nullptr;
    RecordingLayer* layer_ = nullptr;
};

// Button 0 validates once for player 0. An axis event while the button is held must not repeat it;
// release then press fires again.
TEST_F(JoystickInputTest, APressFiresOnceWhileHeld) {
    press(0, true);
    EXPECT_EQ(layer_->calls, std::vector<std::string>{"validate/0"});
    frame();
    frame();
    SDL_JoystickSetVirtualAxis(stick_, 0, 100);  // another event while held
    frame();
    EXPECT_EQ(layer_->calls.size(), 1u) << "holding a button does not repeat";
    press(0, false);
    press(0, true);
    EXPECT_EQ(layer_->calls, (std::vector<std::string>{"validate/0", "validate/0"}));
}

// Only straight hat directions count, so up fires and the diagonal does nothing. Axis 1 needs more
// than 10000: 10000 is ignored and 10001 gives down.
TEST_F(JoystickInputTest, HatAndAxisThresholds) {
    SDL_JoystickSetVirtualHat(stick_, 0, SDL_HAT_UP);
    frame();
    SDL_JoystickSetVirtualHat(stick_, 0, SDL_HAT_CENTERED);
    frame();
    SDL_JoystickSetVirtualHat(stick_, 0, SDL_HAT_RIGHTUP);  // diagonal: nothing
    frame();
    SDL_JoystickSetVirtualHat(stick_, 0, SDL_HAT_CENTERED);
    frame();
    SDL_JoystickSetVirtualAxis(stick_, 1, 10000);  // exactly 10,000: nothing
    frame();
    SDL_JoystickSetVirtualAxis(stick_, 1, 10001);
    frame();
    EXPECT_EQ(layer_->calls, (std::vector<std::string>{"up/0", "down/0"}));
}

// With no ids stored, joystick 0 is player 1's. With p2_joystickID 0 it belongs to player 2, even
// though p1 names 5. When the stored ids are 5 and 7, neither names joystick 0, so its input is
// ignored.
TEST_F(JoystickInputTest, TwoPlayersWithoutStoredJoystickIdsStillDrive) {
    store_.setIntegerForKey("nb_simultaneous_players", 2);
    press(1, true);
    EXPECT_EQ(layer_->calls, std::vector<std::string>{"back/0"})
        << "joystick 0 belongs to player 1 when no id was stored";
    press(1, false);
    store_.setIntegerForKey("p1_joystickID", 5);
    store_.setIntegerForKey("p2_joystickID", 0);
    press(1, true);
    EXPECT_EQ(layer_->calls.back(), "back/1");
    press(1, false);
    store_.setIntegerForKey("p2_joystickID", 7);
    layer_->calls.clear();
    press(1, true);
    EXPECT_TRUE(layer_->calls.empty()) << "a joystick no player names is ignored";
}

}  // namespace
