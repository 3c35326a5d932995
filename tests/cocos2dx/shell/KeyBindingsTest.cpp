// Key bindings: the built-in table, stored bindings, reset, the reserved
// Esc key, the keys never written, names and look-ups.
#include <gtest/gtest.h>

#include "cocos2dx/common/shell/KeyBindings.h"
#include "cocos2dx/common/shell/StringsLoader.h"
#include "tests/cocos2dx/shell/ShellFixture.h"

namespace {

using namespace shell;

// Fixture that loads an English strings file. The direction labels, the "-" none label and the
// "Button " prefix are what padCodeName and bindingLabel print in these tests.
class KeyBindingsTest : public shelltest::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        write("translations/tarvek_strings_en.xml",
              "<strings><string name=\"gamepad_up_label\">Up</string>"
              "<string name=\"gamepad_down_label\">Down</string>"
              "<string name=\"gamepad_left_label\">Left</string>"
              "<string name=\"gamepad_right_label\">Right</string>"
              "<string name=\"none_label\">-</string>"
              "<string name=\"gamepad_button_label\">Button </string></strings>");
        // The tests expect language 1 to read the _en strings file written above.
        strings_.loadLanguage(1);
    }

    StringsLoader strings_{&files_};
};

TEST_F(KeyBindingsTest, EmptyStoreGivesTheBuiltInTable) {
    KeyBindings bindings(&strings_);
    struct Row {
        uint32_t bit;
        int p1;
        int p2;
        int pad;
    };
    // Columns are the bit, then the keyboard codes of players 0 and 1, then the pad code shared by
    // both players. Pad directions use negative codes (-10 to -40), btn_d has keyboard code 0 for
    // both players, and btn_hd has pad code -1.
    const Row rows[] = {{pad_up, 38, 69, -10},    {pad_down, 40, 68, -20}, {pad_left, 37, 83, -30},
                        {pad_right, 39, 70, -40}, {btn_a, 32, 66, 0},      {btn_b, 16, 78, 1},
                        {btn_c, 17, 86, 2},       {btn_d, 0, 0, 3},        {btn_start, 13, 77, 7},
                        {btn_coin, 67, 46, 5},    {btn_lb, 33, 33, 4},     {btn_rb, 34, 34, 5},
                        {btn_pause, 27, 27, 6},   {btn_hd, 80, 80, -1}};
    for (const Row& row : rows) {
        EXPECT_EQ(bindings.getBindings(0, kDeviceKeyboard)[row.bit], row.p1) << row.bit;
        EXPECT_EQ(bindings.getBindings(1, kDeviceKeyboard)[row.bit], row.p2) << row.bit;
        EXPECT_EQ(bindings.getBindings(0, kDevicePad)[row.bit], row.pad) << row.bit;
        EXPECT_EQ(bindings.getBindings(1, kDevicePad)[row.bit], row.pad) << row.bit;
    }
    // Each map holds 14 bits. A player index of 2 gives an empty map.
    EXPECT_EQ(bindings.getBindings(0, kDeviceKeyboard).size(), 14u);
    EXPECT_TRUE(bindings.getBindings(2, kDeviceKeyboard).empty());
}

TEST_F(KeyBindingsTest, StoredBindingsLoadAndWritesGoToPlayerKeys) {
    // Stored keys read p<index+1>_<bit>_<device>, so player index 1 reads p2_… keys.
    settings_.setIntegerForKey("p2_btn_a_keyboard", 65);
    settings_.setIntegerForKey("p1_btn_b_pad", 9);
    settings_.setIntegerForKey("p1_pad_up_pad", 3);  // never read: directions are fixed
    KeyBindings bindings(&strings_);
    EXPECT_EQ(bindings.getBindings(1, kDeviceKeyboard)[btn_a], 65);
    EXPECT_EQ(bindings.getBindings(0, kDevicePad)[btn_b], 9);
    EXPECT_EQ(bindings.getBindings(0, kDevicePad)[pad_up], kPadUp);

    // setBinding writes the same key form to the settings at once.
    bindings.setBinding(0, kDeviceKeyboard, btn_c, 90);
    EXPECT_EQ(settings_.getIntegerForKey("p1_btn_c_keyboard", -99), 90);
    bindings.setBinding(1, kDevicePad, btn_start, 11);
    EXPECT_EQ(settings_.getIntegerForKey("p2_btn_start_pad", -99), 11);
}

TEST_F(KeyBindingsTest, ShoulderAndDirectionChangesLastUntilTheNextStart) {
    KeyBindings bindings(&strings_);
    // A keyboard btn_lb binding and a pad direction change stay in memory only. A new KeyBindings
    // starts again from the built-in 33 and kPadLeft.
    bindings.setBinding(0, kDeviceKeyboard, btn_lb, 81);
    bindings.setBinding(0, kDevicePad, pad_left, 2);
    EXPECT_EQ(bindings.getBindings(0, kDeviceKeyboard)[btn_lb], 81);
    EXPECT_FALSE(settings_.contains("p1_btn_lb_keyboard"));
    EXPECT_FALSE(settings_.contains("p1_pad_left_pad"));
    KeyBindings restarted(&strings_);
    EXPECT_EQ(restarted.getBindings(0, kDeviceKeyboard)[btn_lb], 33);
    EXPECT_EQ(restarted.getBindings(0, kDevicePad)[pad_left], kPadLeft);
}

TEST_F(KeyBindingsTest, ResetWritesTheBuiltInCodes) {
    KeyBindings bindings(&strings_);
    bindings.setBinding(1, kDeviceKeyboard, btn_a, 72);
    bindings.setBinding(1, kDevicePad, btn_a, 8);
    // Player index 1 gets the built-in codes back, and most of them are written. Keyboard
    // directions and btn_hd's pad code -1 are stored, while btn_rb on the keyboard and the pad
    // directions are not.
    KeyBindings::DeviceMap maps = bindings.resetToDefaults(1, 0);
    EXPECT_EQ(maps[kDeviceKeyboard][btn_a], 66);
    EXPECT_EQ(maps[kDevicePad][btn_a], 0);
    EXPECT_EQ(settings_.getIntegerForKey("p2_btn_a_keyboard", -99), 66);
    EXPECT_EQ(settings_.getIntegerForKey("p2_pad_up_keyboard", -99), 69);
    EXPECT_EQ(settings_.getIntegerForKey("p2_btn_hd_pad", -99), -1);
    EXPECT_FALSE(settings_.contains("p2_btn_rb_keyboard"));
    EXPECT_FALSE(settings_.contains("p2_pad_up_pad"));
}

TEST_F(KeyBindingsTest, EscIsReservedOnTheKeyboardOnly) {
    KeyBindings bindings(&strings_);
    // Code 27 is btn_pause's built-in keyboard code. The keyboard refuses it for binding, and the
    // pad allows it.
    EXPECT_FALSE(bindings.isCodeAllowed(kDeviceKeyboard, 27));
    EXPECT_TRUE(bindings.isCodeAllowed(kDeviceKeyboard, 28));
    EXPECT_TRUE(bindings.isCodeAllowed(kDevicePad, 27));
}

TEST_F(KeyBindingsTest, Names) {
    KeyBindings bindings(&strings_);
    struct Case {
        int code;
        const char* name;
    };
    // Negative codes name modifier and numpad keys. Codes without a name, including 33 and 34 (the
    // built-in lb and rb keys), give the none label "-".
    const Case keys[] = {{9, "Tab"},        {16, "Shift"},    {-6, "Shift"}, {-3, "Ctrl"},
                         {20, "Caps Lock"}, {38, "Up"},       {46, "Del"},   {48, "0"},
                         {90, "Z"},         {96, "Numpad 0"}, {111, "/"},    {112, "F1"},
                         {131, "F20"},      {-4, "Alt"},      {-2, "Cmd"},   {-1, "Numpad Enter"},
                         {33, "-"},         {34, "-"},        {0, "-"},      {186, "-"}};
    for (const Case& c : keys) EXPECT_EQ(bindings.keyName(c.code), c.name) << c.code;
    // Direction codes take the labels from the strings file, -1 gives the none label, and a button
    // code n gives "Button n".
    EXPECT_EQ(bindings.padCodeName(-40), "Right");
    EXPECT_EQ(bindings.padCodeName(-1), "-");
    EXPECT_EQ(bindings.padCodeName(7), "Button 7");
    // bindingLabel names the current binding: btn_lb's keyboard 33 has no name, and btn_start's
    // pad code 7 becomes "Button 7".
    EXPECT_EQ(bindings.bindingLabel(0, kDeviceKeyboard, btn_lb), "-");
    EXPECT_EQ(bindings.bindingLabel(0, kDevicePad, btn_start), "Button 7");
}

TEST_F(KeyBindingsTest, LookUps) {
    KeyBindings bindings(&strings_);
    int player = 7;
    // findBinding searches the keyboard bindings and sets player to the owner's index, or to -1
    // when no binding matches. Both players have btn_hd at 80, and player 0 is reported.
    EXPECT_EQ(bindings.findBinding(80, player), static_cast<int>(btn_hd));
    EXPECT_EQ(player, 0);
    EXPECT_EQ(bindings.findBinding(66, player), static_cast<int>(btn_a));
    EXPECT_EQ(player, 1);
    EXPECT_EQ(bindings.findBinding(200, player), -1);
    EXPECT_EQ(player, -1);
    // Button 5 serves btn_coin and btn_rb: the lower bit comes first.
    EXPECT_EQ(bindings.padBitForCode(0, 5), static_cast<int>(btn_coin));
    // Player 1's pad code -30 maps to pad_left. Code 42 is bound to no bit and gives -1.
    EXPECT_EQ(bindings.padBitForCode(1, -30), static_cast<int>(pad_left));
    EXPECT_EQ(bindings.padBitForCode(0, 42), -1);
}

}  // namespace
