/*
 * Keeps two players' bindings from pad bits to keyboard codes and pad codes, seeded from a
 * built-in table and overlaid with integers read from the settings store. The constructor fills
 * the defaults and then calls load. The getters return copies of the current or default maps.
 * setBinding and resetToDefaults change the current map and write the storable keys through
 * writeKey. findBinding and padBitForCode scan the current maps in bit order, and the name
 * functions turn codes into labels through the string table.
 */
#include "cocos2dx/common/shell/KeyBindings.h"

#include <algorithm>

#include "cocos2dx/common/shell/SettingsStore.h"
#include "cocos2dx/common/shell/StringsLoader.h"

namespace shell {
namespace {

// One table row: the pad bit, its action name (also the stem of its setting keys), the keyboard
// code for player index 0 and for player index 1, and the pad code shared by both players.
struct Row {
    uint32_t bit;
    const char* name;
    int keyboard[2];
    int pad;
};

// The built-in table; keyboard codes are virtual keys.
constexpr Row kTable[] = {
    {pad_up, "pad_up", {38, 69}, kPadUp},
    {pad_down, "pad_down", {40, 68}, kPadDown},
    {pad_left, "pad_left", {37, 83}, kPadLeft},
    {pad_right, "pad_right", {39, 70}, kPadRight},
    {btn_a, "btn_a", {32, 66}, 0},
    {btn_b, "btn_b", {16, 78}, 1},
    {btn_c, "btn_c", {17, 86}, 2},
    {btn_d, "btn_d", {0, 0}, 3},
    {btn_start, "btn_start", {13, 77}, 7},
    {btn_coin, "btn_coin", {67, 46}, 5},
    {btn_pause, "btn_pause", {27, 27}, 6},
    {btn_hd, "btn_hd", {80, 80}, kPadNone},
    {btn_lb, "btn_lb", {33, 33}, 4},
    {btn_rb, "btn_rb", {34, 34}, 5},
};

constexpr int kEscape = 27;

// Relies on the four direction bits being the lowest values (1 to 8), so every bit up to pad_right
// counts as a direction.
bool isDirection(uint32_t bit) {
    return bit <= pad_right;
}
bool isShoulder(uint32_t bit) {
    return bit == btn_lb || bit == btn_rb;
}

// Keys written to the store: the 12 keyboard keys pad_up to btn_hd and the 8
// pad keys btn_a to btn_hd.
bool isWritten(int device, uint32_t bit) {
    if (isShoulder(bit)) return false;
    return device == kDeviceKeyboard || (device == kDevicePad && !isDirection(bit));
}

bool validPlayer(int player) {
    return player == 0 || player == 1;
}

}  // namespace

// Linear scan of the table. A bit that is not in it, or a combination such as pad_up|pad_down,
// gives the empty string, and setBinding uses that to reject it.
const char* padButtonName(uint32_t bit) {
    for (const Row& row : kTable) {
        if (row.bit == bit) return row.name;
    }
    return "";
}

// Built once, on the first call, with the process-wide string table.
KeyBindings& KeyBindings::instance() {
    static KeyBindings bindings;
    return bindings;
}

// defaults_ is filled before load, so every later reset has both maps. Only the keyboard has a
// reserved code.
KeyBindings::KeyBindings(StringsLoader* strings) : strings_(strings) {
    reserved_[kDeviceKeyboard] = {kEscape};
    defaults_[0] = builtIn(0);
    defaults_[1] = builtIn(1);
    load();
}

// The player index picks the keyboard column, so index 1 gets the second code of each row. Pad
// codes are the same for both players. btn_d's keyboard code is 0, which keyName shows as the none
// label.
KeyBindings::DeviceMap KeyBindings::builtIn(int player) {
    DeviceMap map;
    for (const Row& row : kTable) {
        map[kDeviceKeyboard][row.bit] = row.keyboard[player];
        map[kDevicePad][row.bit] = row.pad;
    }
    return map;
}

void KeyBindings::load() {
    ISettingsStore& store = settingsStore();
    for (int i = 0; i < 2; ++i) {
        current_[i] = builtIn(i);
        for (const Row& row : kTable) {
            std::string keyboardKey = playerSettingKey(i + 1, std::string(row.name) + "_keyboard");
            // Each stored keyboard key replaces the built-in entry. The table value is the
            // fallback when the key is absent.
            current_[i][kDeviceKeyboard][row.bit] =
                store.getIntegerForKey(keyboardKey.c_str(), row.keyboard[i]);
            // Pad directions keep their built-in codes (kPadUp and so on); only pad buttons are
            // read from the store.
            if (isDirection(row.bit)) continue;
            std::string padKey = playerSettingKey(i + 1, std::string(row.name) + "_pad");
            current_[i][kDevicePad][row.bit] = store.getIntegerForKey(padKey.c_str(), row.pad);
        }
    }
}

KeyBindings::BitMap KeyBindings::getBindings(int player, int device) const {
    if (!validPlayer(player)) return {};
    auto found = current_[player].find(device);
    return found != current_[player].end() ? found->second : BitMap{};
}

KeyBindings::BitMap KeyBindings::getDefaultBindings(int player, int device) const {
    if (!validPlayer(player)) return {};
    auto found = defaults_[player].find(device);
    return found != defaults_[player].end() ? found->second : BitMap{};
}

void KeyBindings::writeKey(int player, int device, uint32_t bit, int code) {
    // Pad directions and shoulders are skipped here. For them setBinding changes only the
    // in-memory map, until load rebuilds it from the store and the table.
    if (!isWritten(device, bit)) return;
    std::string key =
        playerSettingKey(player + 1, std::string(padButtonName(bit)) +
                                         (device == kDeviceKeyboard ? "_keyboard" : "_pad"));
    settingsStore().setIntegerForKey(key.c_str(), code);
}

KeyBindings::DeviceMap KeyBindings::resetToDefaults(int player, int device) {
    if (!validPlayer(player)) return {};
    // Any other device value resets both devices. The result is then the player's map after the
    // pad reset, which holds both devices.
    if (device != kDeviceKeyboard && device != kDevicePad) {
        resetToDefaults(player, kDeviceKeyboard);
        return resetToDefaults(player, kDevicePad);
    }
    // The defaults are written to the store first, so a later load yields the same values.
    for (const auto& [bit, code] : defaults_[player][device]) writeKey(player, device, bit, code);
    current_[player][device] = defaults_[player][device];
    return current_[player];
}

void KeyBindings::setBinding(int player, int device, uint32_t bit, int code) {
    if (!validPlayer(player) || (device != kDeviceKeyboard && device != kDevicePad)) return;
    // Rejects bits that have no table name, combined bits included.
    if (padButtonName(bit)[0] == '\0') return;
    current_[player][device][bit] = code;
    writeKey(player, device, bit, code);
}

bool KeyBindings::isCodeAllowed(int device, int code) const {
    auto found = reserved_.find(device);
    // A device with no reserved list accepts every code. For the keyboard only 27 is refused.
    if (found == reserved_.end()) return true;
    return std::find(found->second.begin(), found->second.end(), code) == found->second.end();
}

std::string KeyBindings::label(const char* key) {
    StringsLoader& strings = strings_ != nullptr ? *strings_ : StringsLoader::instance();
    return strings.getString(key);
}

std::string KeyBindings::bindingLabel(int player, int device, uint32_t bit) {
    BitMap map = getBindings(player, device);
    auto found = map.find(bit);
    // A bit with no binding is looked up as kPadNone.
    int code = found != map.end() ? found->second : kPadNone;
    return device == kDeviceKeyboard ? keyName(code) : padCodeName(code);
}

std::string KeyBindings::padCodeName(int code) {
    switch (code) {
        case kPadUp:
            return label("gamepad_up_label");
        case kPadDown:
            return label("gamepad_down_label");
        case kPadLeft:
            return label("gamepad_left_label");
        case kPadRight:
            return label("gamepad_right_label");
        case kPadNone:
            return label("none_label");
        default:
            // Plain button numbers: code 3 gives the button label followed by "3".
            return label("gamepad_button_label") + std::to_string(code);
    }
}

std::string KeyBindings::keyName(int code) {
    switch (code) {
        case 9:
            return "Tab";
        case 13:
            return "Enter";
        case 16:
        case -6:
            return "Shift";
        case 17:
        case -3:
            return "Ctrl";
        case 20:
            return "Caps Lock";
        case 27:
            return "Esc";
        case 32:
            return "Space";
        case 35:
            return "End";
        case 36:
            return "Home";
        case 37:
            return label("gamepad_left_label");
        case 38:
            return label("gamepad_up_label");
        case 39:
            return label("gamepad_right_label");
        case 40:
            return label("gamepad_down_label");
        case 46:
            return "Del";
        case 106:
            return "*";
        case 107:
            return "+";
        case 109:
            return "-";
        case 110:
            return ".";
        case 111:
            return "/";
        case -4:
        case -5:
            return "Alt";
        case -2:
            return "Cmd";
        case -1:
            return "Numpad Enter";
        default:
            break;
    }
    // Offsets from the range start: 65 gives "A" and 57 gives "9". Below, 96 gives "Numpad 0" and
    // 112 gives "F1".
    if (code >= 48 && code <= 57) return std::string(1, static_cast<char>('0' + code - 48));
    if (code >= 65 && code <= 90) return std::string(1, static_cast<char>('A' + code - 65));
    // Appended to the prefix: prepending a literal to a temporary string
    // (operator+ of a literal and an rvalue) trips GCC's -Wrestrict at -O2.
    if (code >= 96 && code <= 105) return std::string("Numpad ").append(std::to_string(code - 96));
    if (code >= 112 && code <= 131) return std::string("F").append(std::to_string(code - 111));
    // Any other code, 0 included, shows the none label.
    return label("none_label");
}

int KeyBindings::findBinding(int code, int& player) const {
    // Players are tried in order and each map is walked in ascending bit order. A code bound to
    // several bits therefore reports the lowest bit of the first player that holds it.
    for (int i = 0; i < 2; ++i) {
        auto found = current_[i].find(kDeviceKeyboard);
        if (found == current_[i].end()) continue;
        for (const auto& [bit, bound] : found->second) {
            if (bound == code) {
                player = i;
                return static_cast<int>(bit);
            }
        }
    }
    player = -1;
    return -1;
}

int KeyBindings::padBitForCode(int player, int code) const {
    if (!validPlayer(player)) return -1;
    auto found = current_[player].find(kDevicePad);
    if (found == current_[player].end()) return -1;
    // Same lowest-bit rule as findBinding, over one player's pad map. Negative direction codes can
    // match here too.
    for (const auto& [bit, bound] : found->second) {
        if (bound == code) return static_cast<int>(bit);
    }
    return -1;
}

}  // namespace shell
