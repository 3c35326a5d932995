/*
 * Translates SDL scancodes, which name a physical key position, into the Windows virtual-key codes
 * declared in the header, and tells which of those keys Windows marks as extended.
 * ccVirtualKeyFromScancode covers the contiguous blocks (letters, digits, function keys, keypad
 * digits) with offset arithmetic and every other key through a switch, returning 0 for keys it
 * does not list. Several scancodes share one virtual key, such as both Enter keys or both Control
 * keys, so a caller rebuilding a key message needs ccIsExtendedScancode to tell such a pair apart.
 * Both functions are pure lookups with no shared state.
 */
#include "platform/cocos2d/CCWinMessages.h"

#include <SDL2/SDL_scancode.h>

namespace cocos2d {

int ccVirtualKeyFromScancode(int sdlScancode, bool numLock) {
    const int s = sdlScancode;
    // Relies on SDL's A..Z scancodes being consecutive: SDL_SCANCODE_C is A plus 2, giving 'C',
    // which is also that letter's virtual key.
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return 'A' + (s - SDL_SCANCODE_A);
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return '1' + (s - SDL_SCANCODE_1);
    // SDL orders the digit row 1..9 and then 0, while in ASCII '0' comes before '1', so 0 cannot
    // use the offset formula above.
    if (s == SDL_SCANCODE_0) return '0';
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return VK_F1 + (s - SDL_SCANCODE_F1);
    // SDL's F13..F24 do not follow F12, so they get their own range: F13 gives VK_F1 + 12 = 0x7C,
    // right after F12's 0x7B.
    if (s >= SDL_SCANCODE_F13 && s <= SDL_SCANCODE_F24) return VK_F1 + 12 + (s - SDL_SCANCODE_F13);
    if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_0) {
        // Keypad digits 1..9 then 0; with NumLock off they are the navigation keys.
        static const int digits[10] = {
            VK_NUMPAD0 + 1, VK_NUMPAD0 + 2, VK_NUMPAD0 + 3, VK_NUMPAD0 + 4, VK_NUMPAD0 + 5,
            VK_NUMPAD0 + 6, VK_NUMPAD0 + 7, VK_NUMPAD0 + 8, VK_NUMPAD0 + 9, VK_NUMPAD0};
        static const int navigation[10] = {VK_END,   VK_DOWN, VK_NEXT, VK_LEFT,  VK_CLEAR,
                                           VK_RIGHT, VK_HOME, VK_UP,   VK_PRIOR, VK_INSERT};
        // SDL_SCANCODE_KP_7 gives index 6: VK_NUMPAD0 + 7 with NumLock on, VK_HOME with it off.
        const int index = s - SDL_SCANCODE_KP_1;
        return numLock ? digits[index] : navigation[index];
    }
    switch (s) {
        case SDL_SCANCODE_RETURN:
            return VK_RETURN;
        case SDL_SCANCODE_ESCAPE:
            return VK_ESCAPE;
        case SDL_SCANCODE_BACKSPACE:
            return VK_BACK;
        case SDL_SCANCODE_TAB:
            return VK_TAB;
        case SDL_SCANCODE_SPACE:
            return VK_SPACE;
        case SDL_SCANCODE_MINUS:
            return VK_OEM_MINUS;
        case SDL_SCANCODE_EQUALS:
            return VK_OEM_PLUS;
        case SDL_SCANCODE_LEFTBRACKET:
            return VK_OEM_4;
        case SDL_SCANCODE_RIGHTBRACKET:
            return VK_OEM_6;
        case SDL_SCANCODE_BACKSLASH:
            return VK_OEM_5;
        // The extra key of non-US layouts shares VK_OEM_5 with the backslash key, so the two
        // cannot be told apart from the result.
        case SDL_SCANCODE_NONUSHASH:
            return VK_OEM_5;
        case SDL_SCANCODE_SEMICOLON:
            return VK_OEM_1;
        case SDL_SCANCODE_APOSTROPHE:
            return VK_OEM_7;
        case SDL_SCANCODE_GRAVE:
            return VK_OEM_3;
        case SDL_SCANCODE_COMMA:
            return VK_OEM_COMMA;
        case SDL_SCANCODE_PERIOD:
            return VK_OEM_PERIOD;
        case SDL_SCANCODE_SLASH:
            return VK_OEM_2;
        case SDL_SCANCODE_CAPSLOCK:
            return VK_CAPITAL;
        case SDL_SCANCODE_PRINTSCREEN:
            return VK_SNAPSHOT;
        case SDL_SCANCODE_SCROLLLOCK:
            return VK_SCROLL;
        case SDL_SCANCODE_PAUSE:
            return VK_PAUSE;
        case SDL_SCANCODE_INSERT:
            return VK_INSERT;
        case SDL_SCANCODE_HOME:
            return VK_HOME;
        case SDL_SCANCODE_PAGEUP:
            return VK_PRIOR;
        case SDL_SCANCODE_DELETE:
            return VK_DELETE;
        case SDL_SCANCODE_END:
            return VK_END;
        case SDL_SCANCODE_PAGEDOWN:
            return VK_NEXT;
        case SDL_SCANCODE_RIGHT:
            return VK_RIGHT;
        case SDL_SCANCODE_LEFT:
            return VK_LEFT;
        case SDL_SCANCODE_DOWN:
            return VK_DOWN;
        case SDL_SCANCODE_UP:
            return VK_UP;
        case SDL_SCANCODE_NUMLOCKCLEAR:
            return VK_NUMLOCK;
        case SDL_SCANCODE_KP_DIVIDE:
            return VK_DIVIDE;
        case SDL_SCANCODE_KP_MULTIPLY:
            return VK_MULTIPLY;
        case SDL_SCANCODE_KP_MINUS:
            return VK_SUBTRACT;
        case SDL_SCANCODE_KP_PLUS:
            return VK_ADD;
        // Same code as the main Enter key; only ccIsExtendedScancode tells the two apart.
        case SDL_SCANCODE_KP_ENTER:
            return VK_RETURN;
        case SDL_SCANCODE_KP_PERIOD:
            // With NumLock off the keypad period gives the same code as the main Delete key,
            // differing only in the extended flag.
            return numLock ? VK_DECIMAL : VK_DELETE;
        case SDL_SCANCODE_KP_COMMA:
            return VK_SEPARATOR;
        case SDL_SCANCODE_NONUSBACKSLASH:
            return VK_OEM_102;
        case SDL_SCANCODE_APPLICATION:
            return VK_APPS;
        case SDL_SCANCODE_EXECUTE:
            return VK_EXECUTE;
        case SDL_SCANCODE_HELP:
            return VK_HELP;
        case SDL_SCANCODE_SELECT:
            return VK_SELECT;
        case SDL_SCANCODE_MUTE:
            return VK_VOLUME_MUTE;
        case SDL_SCANCODE_VOLUMEUP:
            return VK_VOLUME_UP;
        case SDL_SCANCODE_VOLUMEDOWN:
            return VK_VOLUME_DOWN;
        // Left and right modifiers collapse to one code, as the header describes, so which side
        // was pressed is lost here.
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL:
            return VK_CONTROL;
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_RSHIFT:
            return VK_SHIFT;
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT:
            return VK_MENU;
        case SDL_SCANCODE_LGUI:
            return VK_LWIN;
        case SDL_SCANCODE_RGUI:
            return VK_RWIN;
        case SDL_SCANCODE_AUDIONEXT:
            return VK_MEDIA_NEXT_TRACK;
        case SDL_SCANCODE_AUDIOPREV:
            return VK_MEDIA_PREV_TRACK;
        case SDL_SCANCODE_AUDIOSTOP:
            return VK_MEDIA_STOP;
        case SDL_SCANCODE_AUDIOPLAY:
            return VK_MEDIA_PLAY_PAUSE;
        // A second SDL mute scancode that gives the same code as SDL_SCANCODE_MUTE.
        case SDL_SCANCODE_AUDIOMUTE:
            return VK_VOLUME_MUTE;
        case SDL_SCANCODE_MEDIASELECT:
            return VK_LAUNCH_MEDIA_SELECT;
        case SDL_SCANCODE_MAIL:
            return VK_LAUNCH_MAIL;
        case SDL_SCANCODE_CALCULATOR:
            return VK_LAUNCH_APP2;
        case SDL_SCANCODE_COMPUTER:
            return VK_LAUNCH_APP1;
        case SDL_SCANCODE_AC_SEARCH:
            return VK_BROWSER_SEARCH;
        case SDL_SCANCODE_AC_HOME:
            return VK_BROWSER_HOME;
        case SDL_SCANCODE_AC_BACK:
            return VK_BROWSER_BACK;
        case SDL_SCANCODE_AC_FORWARD:
            return VK_BROWSER_FORWARD;
        case SDL_SCANCODE_AC_STOP:
            return VK_BROWSER_STOP;
        case SDL_SCANCODE_AC_REFRESH:
            return VK_BROWSER_REFRESH;
        case SDL_SCANCODE_AC_BOOKMARKS:
            return VK_BROWSER_FAVORITES;
        case SDL_SCANCODE_SLEEP:
            return VK_SLEEP;
        // Any other scancode, SDL_SCANCODE_UNKNOWN included, gives 0, which the header defines as
        // having no virtual key.
        default:
            return 0;
    }
}

// Covers the navigation cluster, the arrows, right Control and Alt, keypad Enter and divide, Num
// Lock, Print Screen and the GUI and application keys. Keypad digits and the period are absent, so
// KP_0 with NumLock off gives VK_INSERT without the flag, while the Insert key gives VK_INSERT
// with it.
bool ccIsExtendedScancode(int sdlScancode) {
    switch (sdlScancode) {
        case SDL_SCANCODE_INSERT:
        case SDL_SCANCODE_DELETE:
        case SDL_SCANCODE_HOME:
        case SDL_SCANCODE_END:
        case SDL_SCANCODE_PAGEUP:
        case SDL_SCANCODE_PAGEDOWN:
        case SDL_SCANCODE_LEFT:
        case SDL_SCANCODE_RIGHT:
        case SDL_SCANCODE_UP:
        case SDL_SCANCODE_DOWN:
        case SDL_SCANCODE_RCTRL:
        case SDL_SCANCODE_RALT:
        case SDL_SCANCODE_KP_ENTER:
        case SDL_SCANCODE_KP_DIVIDE:
        case SDL_SCANCODE_NUMLOCKCLEAR:
        case SDL_SCANCODE_PRINTSCREEN:
        case SDL_SCANCODE_LGUI:
        case SDL_SCANCODE_RGUI:
        case SDL_SCANCODE_APPLICATION:
            return true;
        default:
            return false;
    }
}

}  // namespace cocos2d
