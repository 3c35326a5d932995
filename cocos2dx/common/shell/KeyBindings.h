// Pad buttons and the key bindings that produce them: for each player, a
// keyboard key (Windows virtual-key code) and a joystick code for each pad
// bit, with a built-in table, persistence in the settings store and display
// names for the key configuration screen.
//
// Stored keys: playerSettingKey(player, action + "_keyboard" / "_pad"). The
// lb and rb bindings and the pad directions are never written: they return to
// their stored or built-in values at the next start.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace shell {

class StringsLoader;

enum PadButton : uint32_t {
    pad_up = 0x1,
    pad_down = 0x2,
    pad_left = 0x4,
    pad_right = 0x8,
    btn_a = 0x100,
    btn_b = 0x200,
    btn_c = 0x400,
    btn_d = 0x800,
    btn_start = 0x1000,
    btn_coin = 0x2000,
    btn_pause = 0x4000,
    btn_hd = 0x8000,
    btn_lb = 0x40000,
    btn_rb = 0x80000,
};

enum InputDevice : int { kDeviceKeyboard = 1, kDevicePad = 2 };

// Joystick codes besides button numbers.
inline constexpr int kPadUp = -10;
inline constexpr int kPadDown = -20;
inline constexpr int kPadLeft = -30;
inline constexpr int kPadRight = -40;
inline constexpr int kPadNone = -1;

// The action name of a bit ("btn_a"), empty for bits without one.
const char* padButtonName(uint32_t bit);

class KeyBindings {
public:
    using BitMap = std::map<uint32_t, int>;
    using DeviceMap = std::map<int, BitMap>;

    static KeyBindings& instance();

    // Loads the current bindings from the settings store; names come from
    // `strings` (default: the process-wide string table).
    explicit KeyBindings(StringsLoader* strings = nullptr);

    // Player indices are 0 and 1; anything else gives empty maps, -1 codes
    // and changes nothing.
    BitMap getBindings(int player, int device) const;
    BitMap getDefaultBindings(int player, int device) const;
    DeviceMap resetToDefaults(int player, int device);
    void setBinding(int player, int device, uint32_t bit, int code);
    bool isCodeAllowed(int device, int code) const;
    std::string bindingLabel(int player, int device, uint32_t bit);
    std::string padCodeName(int code);
    std::string keyName(int code);
    // First keyboard binding of the code, player 1 before player 2; -1 and
    // player -1 when none.
    int findBinding(int code, int& player) const;
    int padBitForCode(int player, int code) const;

    // Reads the stored bindings again.
    void load();

private:
    static DeviceMap builtIn(int player);
    std::string label(const char* key);
    void writeKey(int player, int device, uint32_t bit, int code);

    StringsLoader* strings_;
    DeviceMap current_[2];
    DeviceMap defaults_[2];
    std::map<int, std::vector<int>> reserved_;
};

}  // namespace shell
