// Key configuration: capturing a key, the swap when the key belongs to
// another action (fallback to the default key, or to none when that is taken),
// the same key changing nothing, nameless keys ignored, Esc cancelling, the
// rows open per device, the pad capture with its fallback, and the loss of
// the last pad during a capture, and presses from a pad other than the
// player's ignored.
#include <SDL.h>
#include <gtest/gtest.h>

#include "cocos2dx/common/menus/KeyConfiguration.h"
#include "cocos2dx/common/menus/MissionSelect.h"
#include "cocos2dx/common/menus/ScreenRegistry.h"
#include "cocos2dx/common/shell/KeyBindings.h"
#include "tests/cocos2dx/menus/ScreenFixture.h"

namespace {

using namespace cocos2d;
using namespace menus;
using KeyConfig = TarvekDoravev_KeyConfiguration;

// Every test starts from this fixture: the offline screens are registered, the bindings singleton
// is loaded again, and player_num is set to 1, so the rows shown are player index 0's, read
// through bound(0, ...).
class KeyConfigurationTest : public menutest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        registerOfflineScreens();
        shell::KeyBindings::instance().load();
        // player_num picks the player the screen edits: 1 makes index 0 the edited player, and
        // GameTwoCombinationOptionPerPlayer sets 2 before opening to reach index 1.
        store_.setIntegerForKey("player_num", 1);
    }
    // Returns null when create fails, so each test asserts on the result before using the screen.
    KeyConfig* open() {
        KeyConfig* screen = KeyConfig::create();
        if (screen == nullptr) return nullptr;
        runLayer(screen);
        return screen;
    }
    static shell::KeyBindings& keys() { return shell::KeyBindings::instance(); }
    // Reads one action's current key from the player's binding table for a device; the action bit
    // indexes that table, and the keyboard is the default device.
    static int bound(int player, uint32_t bit, int device = shell::kDeviceKeyboard) {
        return keys().getBindings(player, device)[bit];
    }
    // Same lookup on the default table, which gives the key an action falls back to when a swap
    // takes its own key.
    static int defaultKey(int player, uint32_t bit, int device = shell::kDeviceKeyboard) {
        return keys().getDefaultBindings(player, device)[bit];
    }
    // A named letter key that no action of either player uses.
    static int freeKey() {
        // Scans A to Z for the first letter that neither player's actions use (findBinding below
        // zero) and that has a real name. The player written by findBinding is not read. It
        // returns 0 when every letter is taken, and the callers assert against that.
        for (int key = 'A'; key <= 'Z'; ++key) {
            int player = -1;
            if (keys().findBinding(key, player) < 0 &&
                keys().keyName(key) != shell::StringsLoader::instance().getString("none_label"))
                return key;
        }
        return 0;
    }
    // Presses and releases a pad's button while the screen polls its capture.
    void pressPadButton(KeyConfig* screen, int device, int button) {
        // Opens the virtual pad by its device index, holds the button down, and runs frames of
        // 0.01 s until the capture ends. Because of the cap of 10 frames, a press that the screen
        // ignores still returns. Only then is the button released and the pad closed, so the
        // screen sees the button held while it polls.
        SDL_Joystick* stick = SDL_JoystickOpen(device);
        ASSERT_NE(stick, nullptr);
        SDL_JoystickSetVirtualButton(stick, button, 1);
        SDL_JoystickUpdate();
        for (int i = 0; i < 10 && screen->captureRow() >= 0; ++i) frame(0.01);
        SDL_JoystickSetVirtualButton(stick, button, 0);
        SDL_JoystickUpdate();
        SDL_JoystickClose(stick);
    }
    // One press is a key-down then a key-up sent straight to the screen's keyboard handler.
    static void press(KeyConfig* screen, int key) {
        screen->onKeyboardKey(key, kMessageKeyDown);
        screen->onKeyboardKey(key, kMessageKeyUp);
    }
};

// Row 0 is forward (pad_right) and row 5 is the fist (btn_a), as the expectations below read them.
TEST_F(KeyConfigurationTest, KeyOfAnotherActionSwapsWithFallback) {
    KeyConfig* screen = open();
    ASSERT_NE(screen, nullptr);
    const int forward = 0;
    const int fist = 5;
    int fistDefault = defaultKey(0, shell::btn_a);
    ASSERT_NE(fistDefault, 0);

    // The fist's default key moves to forward; the fist's own default is
    // now taken, so the fist has no key.
    screen->startCapture(forward);
    // A row waiting for a key shows "?".
    EXPECT_EQ(screen->rowText(forward), "?");
    press(screen, fistDefault);
    EXPECT_EQ(screen->captureRow(), -1);
    EXPECT_EQ(bound(0, shell::pad_right), fistDefault);
    EXPECT_EQ(bound(0, shell::btn_a), KeyConfig::kKeyNone);
    // The swap is written to the store at once, under p1_btn_a_keyboard.
    EXPECT_EQ(store_.getIntegerForKey("p1_btn_a_keyboard", 0), KeyConfig::kKeyNone);

    // Forward on a free key, then the fist takes it: forward falls back to
    // its default, which is free again.
    int spare = freeKey();
    ASSERT_NE(spare, 0);
    screen->startCapture(forward);
    press(screen, spare);
    EXPECT_EQ(bound(0, shell::pad_right), spare);
    // Forward's own default key has been unbound since the first capture, so when the fist takes
    // the spare key, forward's fallback finds its default free.
    screen->startCapture(fist);
    press(screen, spare);
    EXPECT_EQ(bound(0, shell::btn_a), spare);
    EXPECT_EQ(bound(0, shell::pad_right), defaultKey(0, shell::pad_right))
        << "forward falls back to its free default";
    // A row shows its binding's label in upper case, for the current language.
    EXPECT_EQ(screen->rowText(fist), shell::toUpperForLanguage(keys().bindingLabel(
                                         0, shell::kDeviceKeyboard, shell::btn_a)));
}

TEST_F(KeyConfigurationTest, SameKeyNamelessKeyAndEscape) {
    KeyConfig* screen = open();
    ASSERT_NE(screen, nullptr);
    // Row 6 is jump, bound to btn_b.
    const int jump = 6;
    int jumpKey = bound(0, shell::btn_b);
    auto before = keys().getBindings(0, shell::kDeviceKeyboard);
    std::string text = screen->rowText(jump);

    screen->startCapture(jump);
    // Pressing the key the row already has ends the capture and leaves the whole table unchanged.
    press(screen, jumpKey);
    EXPECT_EQ(screen->captureRow(), -1);
    EXPECT_EQ(keys().getBindings(0, shell::kDeviceKeyboard), before) << "nothing changes";

    int nameless = 0;
    std::string none = shell::StringsLoader::instance().getString("none_label");
    // Finds the first code from 1 to 255 with no name. Escape is skipped because it cancels a
    // capture rather than being ignored.
    for (int key = 1; key < 256 && nameless == 0; ++key)
        if (key != KeyConfig::kVirtualKeyEscape && keys().keyName(key) == none) nameless = key;
    ASSERT_NE(nameless, 0);
    screen->startCapture(jump);
    // While capturing, only the keyboard delegate stays registered; the screen's other input is
    // off.
    EXPECT_TRUE(director_->getKeyboardDispatcher()->hasDelegate(screen))
        << "the keyboard alone stays on while capturing";
    EXPECT_FALSE(screen->isInputEnabled());
    press(screen, nameless);
    EXPECT_EQ(screen->captureRow(), jump) << "a key without a name is ignored";
    screen->keyBackClicked();
    EXPECT_EQ(screen->captureRow(), jump) << "back does not leave while capturing";
    // Escape ends the capture, restores the row's text and the bindings, and turns input back on.
    press(screen, KeyConfig::kVirtualKeyEscape);
    EXPECT_EQ(screen->captureRow(), -1);
    EXPECT_EQ(screen->rowText(jump), text);
    EXPECT_EQ(keys().getBindings(0, shell::kDeviceKeyboard), before);
    EXPECT_TRUE(screen->isInputEnabled());
}

TEST_F(KeyConfigurationTest, KeyboardRowsAndResetToDefaults) {
    KeyConfig* screen = open();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->device(), shell::kDeviceKeyboard);
    // On the keyboard, pause has no row to edit while row 0 does. With no pad attached, the pad
    // tab is disabled.
    EXPECT_FALSE(screen->rowButton(KeyConfig::kRowPause)->isEnabled());
    EXPECT_TRUE(screen->rowButton(0)->isEnabled());
    EXPECT_FALSE(screen->entry(KeyConfig::kEntryPadTab).menuItem->isEnabled())
        << "no pad answering";
    int spare = freeKey();
    // Row 7 edits btn_c. The reset then puts it back to its default and moves the cursor onto the
    // reset entry.
    screen->startCapture(7);
    press(screen, spare);
    ASSERT_EQ(bound(0, shell::btn_c), spare);
    screen->onResetButton();
    EXPECT_EQ(bound(0, shell::btn_c), defaultKey(0, shell::btn_c));
    EXPECT_EQ(screen->cursorEntry(0), KeyConfig::kEntryReset);

    // Leaving gives the joysticks back to the players in order.
    screen->onBack();
    // With no pad attached, player 1 is given joystick id 0.
    EXPECT_EQ(store_.getIntegerForKey("p1_joystickID", -1), 0);
}

TEST_F(KeyConfigurationTest, PadCaptureAndLosingThePad) {
    // This is a virtual game controller with 2 axes, 8 buttons and 1 hat. Its index is kept in
    // virtualJoystick_ until the test detaches it and resets the field to -1.
    int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 8, 1);
    ASSERT_GE(device, 0) << SDL_GetError();
    virtualJoystick_ = device;
    // A stored pad controller for player 1 makes the screen open on the pad device.
    store_.setIntegerForKey("p1_currentController", shell::kDevicePad);
    KeyConfig* screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->device(), shell::kDevicePad);
    // On the pad the enabled rows are the reverse of the keyboard: directions off, pause on.
    EXPECT_FALSE(screen->rowButton(0)->isEnabled()) << "no directions on the pad";
    EXPECT_TRUE(screen->rowButton(KeyConfig::kRowPause)->isEnabled());

    const int fist = 5;
    int jumpButton = bound(0, shell::btn_b, shell::kDevicePad);
    ASSERT_GE(jumpButton, 0);
    screen->startCapture(fist);
    pressPadButton(screen, device, jumpButton);
    ASSERT_EQ(screen->captureRow(), -1);
    EXPECT_EQ(bound(0, shell::btn_a, shell::kDevicePad), jumpButton);
    int jumpDefault = defaultKey(0, shell::btn_b, shell::kDevicePad);
    // Jump falls back to its pad default unless that default is the button just given to the fist,
    // in which case it gets kPadNone. For example, if jump's default is button 1 and button 1 was
    // pressed, jump ends with kPadNone.
    EXPECT_EQ(bound(0, shell::btn_b, shell::kDevicePad),
              jumpDefault == jumpButton ? shell::kPadNone : jumpDefault);

    // The last pad goes while a capture waits: back to the keyboard.
    screen->startCapture(fist);
    // The pad goes while the fist's capture waits. Advancing 1.2 s in 0.1 s steps lets the screen
    // notice: the capture ends, the device switches to the keyboard, and the pad bindings keep
    // their values.
    ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0);
    virtualJoystick_ = -1;
    advance(1.2, 0.1);
    EXPECT_EQ(screen->captureRow(), -1);
    EXPECT_EQ(screen->device(), shell::kDeviceKeyboard);
    EXPECT_FALSE(screen->entry(KeyConfig::kEntryPadTab).menuItem->isEnabled());
    EXPECT_EQ(bound(0, shell::btn_a, shell::kDevicePad), jumpButton) << "nothing bound";
}

// With the player's pad named by its joystick id, a button on another pad
// does not end the capture; the player's own pad binds.
TEST_F(KeyConfigurationTest, PadCaptureTakesOnlyThePlayersPad) {
    // The destructor detaches both pads, second first, even when an ASSERT below returns early.
    struct Pads {
        int first = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 8, 1);
        int second = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 8, 1);
        ~Pads() {
            if (second >= 0) SDL_JoystickDetachVirtual(second);
            if (first >= 0) SDL_JoystickDetachVirtual(first);
        }
    } pads;
    ASSERT_GE(pads.first, 0) << SDL_GetError();
    ASSERT_GE(pads.second, 0) << SDL_GetError();
    store_.setIntegerForKey("p1_currentController", shell::kDevicePad);
    // The player's pad is named by the second pad's id, so only its buttons may end the capture.
    store_.setIntegerForKey("p1_joystickID", pads.second);
    KeyConfig* screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->device(), shell::kDevicePad);

    const int fist = 5;
    int fistButton = bound(0, shell::btn_a, shell::kDevicePad);
    int jumpButton = bound(0, shell::btn_b, shell::kDevicePad);
    ASSERT_GE(jumpButton, 0);
    screen->startCapture(fist);
    // The first pad's press is ignored, so pressPadButton runs its full 10 frames and the row is
    // still capturing.
    pressPadButton(screen, pads.first, jumpButton);
    EXPECT_EQ(screen->captureRow(), fist) << "another pad's button is ignored";
    EXPECT_EQ(bound(0, shell::btn_a, shell::kDevicePad), fistButton);
    pressPadButton(screen, pads.second, jumpButton);
    EXPECT_EQ(screen->captureRow(), -1);
    EXPECT_EQ(bound(0, shell::btn_a, shell::kDevicePad), jumpButton);
}

TEST_F(KeyConfigurationTest, OpenedFromTheNumberOfPlayers) {
    // The flag makes the player-count screen go on to key configuration once a count is picked.
    store_.setBoolForKey("goToKeyConfiguration", true);
    CCScene* scene = sceneHolding(TarvekDoravev_SelectNbPlayers::create());
    ASSERT_NE(scene, nullptr);
    director_->runWithScene(scene);
    // Two frames are run after each scene change before the running screen is read.
    frame();
    frame();
    auto* players = running<TarvekDoravev_SelectNbPlayers>();
    ASSERT_NE(players, nullptr);
    players->onPlayerButton(
        players->entry(TarvekDoravev_SelectNbPlayers::kEntryTwoPlayers).menuItem);
    frame();
    frame();
    KeyConfig* screen = running<KeyConfig>();
    ASSERT_NE(screen, nullptr);
    // Picking two players opens the screen for player 2, with player 2's title.
    EXPECT_EQ(screen->player(), 2);
    EXPECT_EQ(std::string(screen->titleLabel()->getString()),
              shell::StringsLoader::instance().getString("controls_p2_button"));
}

}  // namespace

TEST_F(KeyConfigurationTest, GameTwoCombinationOptionPerPlayer) {
    // comboFilter_ holds one flag per player. With player_num 2 the screen starts from, and
    // toggles, index 1 only.
    store_.setIntegerForKey("tarvektrilogy_gameTag", 1);
    store_.setIntegerForKey("player_num", 2);
    comboFilter_[0] = true;
    comboFilter_[1] = false;
    KeyConfig* screen = open();
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->comboOn()) << "starts at player 2's filter value";

    screen->onComboOption();
    EXPECT_TRUE(screen->comboOn());
    EXPECT_TRUE(comboFilter_[1]);
    screen->onComboOption();
    EXPECT_FALSE(comboFilter_[1]);
    EXPECT_TRUE(comboFilter_[0]) << "player 1's filter is not touched";

    // The reset turns the option on whatever its value was.
    screen->onResetButton();
    EXPECT_TRUE(screen->comboOn()) << "reset switches the option on";
    EXPECT_TRUE(comboFilter_[1]);
}

TEST_F(KeyConfigurationTest, NoCombinationOptionOutsideGameTwo) {
    // With game tag 0, the reset leaves player 1's filter off.
    store_.setIntegerForKey("tarvektrilogy_gameTag", 0);
    comboFilter_[0] = false;
    KeyConfig* screen = open();
    ASSERT_NE(screen, nullptr);
    screen->onResetButton();
    EXPECT_FALSE(comboFilter_[0]) << "only game 2 has the option";
}
