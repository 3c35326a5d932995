/*
 * Builds the controls screen for player 1 or 2. It has keyboard and pad tabs, nine binding rows,
 * an extra option row in game tag 1, a reset button and a back button, with 14 navigation entries
 * linked by kLinks. Pressing a row starts a capture: menu input stops, and the next allowed key-up
 * (keyboard) or joystick button press (pad, polled through SDL) is stored in the shared
 * KeyBindings. endCapture then restores input and redraws the rows. A key or button taken from
 * another action sends that action back to its default, or to none. A one-second timer watches the
 * joystick count and switches to the keyboard when the pads are gone.
 */
#include "cocos2dx/common/menus/KeyConfiguration.h"

#include <SDL.h>

#include "cocos2dx/common/menus/LayoutHelpers.h"
#include "cocos2dx/common/menus/SceneFactory.h"
#include "cocos2dx/common/menus/ScreenHooks.h"
#include "cocos2dx/common/shell/KeyBindings.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "cocos2dx/common/shell/StringsLoader.h"
#include "cocos2dx/common/shell/TextUtils.h"

using namespace cocos2d;

namespace menus {

namespace {

// One binding row: its caption key, the input bit it edits and its button position in design
// units, with y measured from the top.
struct RowSpec {
    const char* caption;
    uint32_t bit;
    float x, y;
};

// Direction rows come first, then pause, then the buttons. refreshRows treats rows before
// kRowPause as directions.
const RowSpec kRows[TarvekDoravev_KeyConfiguration::kRowCount] = {
    {"forward_label", shell::pad_right, 301, 282}, {"backward_label", shell::pad_left, 301, 326},
    {"up_label", shell::pad_up, 301, 369},         {"down_label", shell::pad_down, 301, 413},
    {"pause_label", shell::btn_pause, 301, 473},   {"fist_label", shell::btn_a, 677, 282},
    {"jump_label", shell::btn_b, 677, 326},        {"kick_label", shell::btn_c, 677, 369},
    {"start_label", shell::btn_start, 677, 413},
};

// up, down, left, right of entries 0 to 13 (game 2 changes entry 8's down).
const int kLinks[TarvekDoravev_KeyConfiguration::kEntryCount][4] = {
    {12, 1, 5, 5},   {0, 2, 6, 6},     {1, 3, 7, 7},    {2, 4, 8, 8},    {3, 10, -1, -1},
    {13, 6, 0, 0},   {5, 7, 1, 1},     {6, 8, 2, 2},    {7, 10, 3, 3},   {8, 10, 4, 4},
    {4, 11, -1, -1}, {10, 11, -1, -1}, {11, 0, 13, 13}, {11, 5, 12, 12},
};

shell::KeyBindings& bindings() {
    return shell::KeyBindings::instance();
}

// The caption of the chosen device's tab: a darker red than the pressed
// colour (97, 0, 0). Under the cursor the same tab turns gold (241, 203, 55)
// on the same background, and no background gives both that gold and
// (97, 0, 0) a contrast of 3:1 (2.9:1 at best); with this red, the middle
// placeholder background gives 3.2:1 and gold 3.7:1.
const ccColor3B kChosenTabColor{48, 0, 0};

}  // namespace

// Any row outside the table gives bit 0.
uint32_t TarvekDoravev_KeyConfiguration::rowBit(int row) {
    return row >= 0 && row < kRowCount ? kRows[row].bit : 0;
}

bool TarvekDoravev_KeyConfiguration::init() {
    player_ = settings_->getIntegerForKey("player_num", 1);
    // Any player number but 2 is treated as player 1.
    if (player_ != 2) player_ = 1;
    captureRow_ = -1;
    if (!initWithBackground("bg_controls.png", CCSize(kDesignWidth, kDesignHeight),
                            player_ == 1 ? "controls_p1_button" : "controls_p2_button",
                            CCPoint(715, 709)))
        return false;
    layoutTitleLabel();
    gameTag_ = settings_->getIntegerForKey("tarvektrilogy_gameTag", 0);
    // The option's state is read only for game tag 1, the only tag that shows the option row.
    if (gameTag_ == 1) comboOn_ = ScreenHooks::instance().comboFilter(player_ - 1);
    // When entering from the emulator scene, setPlayerToCursor gets true only if more than one
    // simultaneous player is stored.
    if (settings_->getBoolForKey("comeFromEmuScene", false))
        setPlayerToCursor(settings_->getIntegerForKey("nb_simultaneous_players", 1) > 1);
    device_ = settings_->getIntegerForKey(
        shell::playerSettingKey(player_, "currentController").c_str(), 1);
    // Any stored device but the pad is treated as the keyboard.
    if (device_ != shell::kDevicePad) device_ = shell::kDeviceKeyboard;
    joystickCount_ = refreshJoysticks();
    setItems(items_, kEntryCount);
    for (int i = 0; i < kEntryCount; ++i) {
        items_[i].up = kLinks[i][0];
        items_[i].down = kLinks[i][1];
        items_[i].left = kLinks[i][2];
        items_[i].right = kLinks[i][3];
    }
    // In game tag 1, down from entry 8 leads to the option row instead of entry 10.
    if (gameTag_ == 1) items_[8].down = kEntryCombo;

    screenMenu_ = BriskoCCMenu::create(false, nullptr);
    screenMenu_->setTouchEnabled(false);
    screenMenu_->setPosition(CCPoint(0, 0));
    background_->addChild(screenMenu_, 1);
    setMenu(screenMenu_);

    setFont(getFontName(), 14);
    const char* tabKeys[] = {"keyboard_control_label", "gamepad_control_label"};
    for (int d = 0; d < 2; ++d) {
        CCLabelTTF* label = createLabel(tabKeys[d]);
        if (label == nullptr) return false;
        tabs_[d] = CCMenuItemLabel::create(
            label, this, menu_selector(TarvekDoravev_KeyConfiguration::onDeviceTab));
        // The tabs sit at x 359 and 689.
        tabs_[d]->setPosition(designPoint(194 + 165 + 330.0f * d, kDesignHeight - 207));
        screenMenu_->addChild(tabs_[d]);
        KorvathMenuItem& e = items_[kEntryKeyboardTab + d];
        e.menuItem = tabs_[d];
        e.normalColor = normalTextColor_;
        e.selectedColor = kHighlightColor;
        e.pressedColor = kPressedColor;
    }
    Tvk_MenuItemSpriteLabel* backItem =
        addLabeledMenuItem(kEntryBack, menu_selector(TarvekDoravev_KeyConfiguration::back),
                           "tarvek_back", "back_label", 54, 735, kEntryBack, kEntryBack);
    if (backItem == nullptr) return false;
    backItem->setPosition(designPoint(67, kDesignHeight - 735));
    // addLabeledMenuItem linked back to itself, so its up and down are taken again from kLinks.
    items_[kEntryBack].up = kLinks[kEntryBack][0];
    items_[kEntryBack].down = kLinks[kEntryBack][1];
    // With no joystick the pad tab is disabled and the keyboard forced, whatever was stored.
    if (joystickCount_ == 0) {
        device_ = shell::kDeviceKeyboard;
        tabs_[1]->setEnabled(false);
    }

    setFont(getFontName(), 11);
    CCTexture2D* roll =
        CCTextureCache::sharedTextureCache()->addImage("menus/btn_controls_roll.png");
    // Each row button gets the roll texture as its selected image, reordered to z -1 behind its
    // labels. The caption is centred at x 80 and the binding at x 240. The row index is stored as
    // the tag, so onRowButton knows which row was pressed.
    auto makeRow = [&](int row, const char* caption, const char* second, const CCPoint& at,
                       SEL_MenuHandler action) -> Tvk_MenuItem* {
        Tvk_MenuItem* button = addMenuButton(action, "menus/btn_controls.png", at, caption, second);
        if (button == nullptr) return nullptr;
        if (roll) {
            CCSprite* selected = CCSprite::createWithTexture(roll);
            button->setSelectedImage(selected);
            if (selected->getParent()) selected->getParent()->reorderChild(selected, -1);
        }
        if (CCLabelTTF* label = button->captionLabel()) {
            label->setAnchorPoint(CCPoint(0.5f, 0.5f));
            label->setPosition(CCPoint(80 * designScaleX_, 20 * designScaleY_));
        }
        if (CCLabelTTF* label = button->secondLabel()) {
            label->setAnchorPoint(CCPoint(0.5f, 0.5f));
            label->setPosition(CCPoint(240 * designScaleX_, 20 * designScaleY_));
        }
        button->setTag(row);
        KorvathMenuItem& e = items_[row];
        e.menuItem = button;
        e.selectedColor = selectedTextColor_;
        e.pressedColor = pressedTextColor_;
        return button;
    };
    for (int row = 0; row < kRowCount; ++row) {
        rows_[row] = makeRow(row, kRows[row].caption, "none_label",
                             designPoint(kRows[row].x, kDesignHeight - kRows[row].y),
                             menu_selector(TarvekDoravev_KeyConfiguration::onRowButton));
        if (rows_[row] == nullptr) return false;
        showRowBinding(row);
    }
    if (gameTag_ == 1) {
        comboItem_ = makeRow(kEntryCombo, "control_desc", comboOn_ ? "on" : "off",
                             designPoint(677, kDesignHeight - 473),
                             menu_selector(TarvekDoravev_KeyConfiguration::onComboOption));
        if (comboItem_ == nullptr) return false;
        CCSize size = comboItem_->getContentSize();
        // The option's labels may take at most half the button's width and height.
        comboItem_->setMaxLabelSize(CCSize(size.width / 2, size.height / 2));
    }
    Tvk_MenuItem* reset =
        addMenuButton(menu_selector(TarvekDoravev_KeyConfiguration::onResetButton),
                      "menus/btn_controls_reset.png", designPoint(512, kDesignHeight - 613),
                      "reset_default", nullptr);
    if (reset == nullptr) return false;
    items_[kEntryReset].menuItem = reset;
    applyItemColors(kEntryReset);

    // selectDevice saves the device and highlights its tab. The cursor then moves to row 0 on the
    // keyboard or entry 5 on the pad, the first row that refreshRows enables for each.
    selectDevice(device_);
    refreshRows();
    unhighlightItem(cursorEntry(0), 0);
    highlightItem(device_ == shell::kDeviceKeyboard ? 0 : 5, 0, false);
    schedule(schedule_selector(TarvekDoravev_KeyConfiguration::watchJoysticks), 1.0f);
    return true;
}

void TarvekDoravev_KeyConfiguration::selectDevice(int device) {
    // Anything but the pad becomes the keyboard, and the choice is saved and flushed at once.
    device_ = device == shell::kDevicePad ? shell::kDevicePad : shell::kDeviceKeyboard;
    settings_->setIntegerForKey(shell::playerSettingKey(player_, "currentController").c_str(),
                                device_);
    settings_->flush();
    // Devices are used as 1 and 2 and the tabs as entries 12 and 13: device_ - 1 picks the tab,
    // and device_ + 11 gives its entry.
    int selected = device_ - 1;
    for (int d = 0; d < 2; ++d) {
        ccColor3B color = d == selected ? kChosenTabColor : ccColor3B{255, 255, 255};
        items_[kEntryKeyboardTab + d].normalColor = color;
        if (tabs_[d]) tabs_[d]->setColor(color);
    }
    unhighlightItem(cursorEntry(0), 0);
    highlightItem(device_ + 11, 0, false);
    // After the highlight moves, the tab that was not chosen is set white again.
    if (tabs_[1 - selected]) tabs_[1 - selected]->setColor(ccColor3B{255, 255, 255});
}

void TarvekDoravev_KeyConfiguration::refreshRows() {
    bool keyboard = device_ == shell::kDeviceKeyboard;
    for (int row = 0; row < kRowCount; ++row) {
        if (rows_[row] == nullptr) continue;
        // On the keyboard every row but pause can be bound. On the pad only pause and the button
        // rows can, never the directions.
        bool directions = row < kRowPause;
        rows_[row]->setEnabled(keyboard ? row != kRowPause : !directions);
        rows_[row]->setColor(normalTextColor_);
        showRowBinding(row);
    }
    // A cursor on a row the new device disables is moved: from pause on the keyboard to the option
    // row (tag 1) or reset, and from a direction on the pad to entry 5.
    int current = cursorEntry(0);
    if (keyboard && current == kRowPause) {
        unhighlightItem(current, 0);
        highlightItem(gameTag_ == 1 ? kEntryCombo : kEntryReset, 0, false);
    } else if (!keyboard && current >= 0 && current < kRowPause) {
        unhighlightItem(current, 0);
        highlightItem(5, 0, false);
    }
}

std::string TarvekDoravev_KeyConfiguration::rowText(int row) const {
    if (row < 0 || row >= kRowCount || rows_[row] == nullptr ||
        rows_[row]->secondLabel() == nullptr)
        return {};
    return rows_[row]->secondLabel()->getString();
}

void TarvekDoravev_KeyConfiguration::showRowBinding(int row) {
    if (row < 0 || row >= kRowCount || rows_[row] == nullptr) return;
    // player_ - 1 turns player 1 or 2 into binding index 0 or 1.
    std::string label = bindings().bindingLabel(player_ - 1, device_, kRows[row].bit);
    rows_[row]->setSecondLabelText(shell::toUpperForLanguage(label).c_str());
}

void TarvekDoravev_KeyConfiguration::onRowButton(CCObject* sender) {
    auto* node = dynamic_cast<CCNode*>(sender);
    if (node) startCapture(node->getTag());
}

void TarvekDoravev_KeyConfiguration::startCapture(int row) {
    // Only one capture runs at a time; a row press during a capture is ignored.
    if (captureRow_ >= 0 || row < 0 || row >= kRowCount) return;
    MenuServices::instance().playEffect(kSelectSound);
    // The menu, input and touch are switched off and raw keyboard events on, so the next key goes
    // to onKeyboardKey instead of moving the cursor.
    screenMenu_->setEnabled(false);
    setInputEnabled(false);
    setTouchEnabled(false);
    setKeyboardEnabled(true);
    if (device_ == shell::kDevicePad) {
        openJoysticks();
        // The pad capture polls SDL at about every frame, since the 0.0001 s interval is shorter
        // than a frame.
        schedule(schedule_selector(TarvekDoravev_KeyConfiguration::pollPadCapture), 0.0001f);
    }
    if (rows_[row]) rows_[row]->setSecondLabelText("?");
    captureRow_ = row;
}

void TarvekDoravev_KeyConfiguration::endCapture() {
    setKeyboardEnabled(false);
    closeJoysticks();
    unschedule(schedule_selector(TarvekDoravev_KeyConfiguration::pollPadCapture));
    screenMenu_->setEnabled(true);
    setTouchEnabled(true);
    setInputEnabled(true);
    refreshRows();
    // captureRow_ is copied before it is cleared, so the cursor returns to the row just edited.
    int row = captureRow_;
    captureRow_ = -1;
    unhighlightItem(row, 0);
    highlightItem(row, 0, false);
}

void TarvekDoravev_KeyConfiguration::cancelCapture() {
    MenuServices::instance().playEffect(kSelectSound);
    // Restores the old binding text over the "?".
    showRowBinding(captureRow_);
    endCapture();
}

void TarvekDoravev_KeyConfiguration::onKeyboardKey(int virtualKey, int message) {
    // Outside a capture, keys go to normal menu handling.
    if (captureRow_ < 0) {
        TvkLayerBase::onKeyboardKey(virtualKey, message);
        return;
    }
    // Only the key-up is taken, so the key-down of the same press does nothing.
    if (message != kMessageKeyUp) return;
    if (virtualKey == kVirtualKeyEscape) {
        cancelCapture();
        return;
    }
    // During a pad capture only Escape acts here; a pad button ends the capture instead.
    if (device_ != shell::kDeviceKeyboard) return;
    if (bindings().keyName(virtualKey) == text("none_label") ||
        !bindings().isCodeAllowed(shell::kDeviceKeyboard, virtualKey))
        return;  // no such key: the capture goes on
    acceptKey(virtualKey);
}

void TarvekDoravev_KeyConfiguration::acceptKey(int key) {
    shell::KeyBindings& keys = bindings();
    uint32_t bit = kRows[captureRow_].bit;
    int otherPlayer = -1;
    // A non-negative result is taken as the bit this key already drives, and otherPlayer as its
    // owner.
    int otherBit = keys.findBinding(key, otherPlayer);
    MenuServices::instance().playEffect(kSelectSound);
    // Pressing the key the action already has changes nothing; an owner of -1 also counts as the
    // same.
    bool sameAction =
        otherBit == static_cast<int>(bit) && (otherPlayer == player_ - 1 || otherPlayer == -1);
    if (!sameAction) {
        keys.setBinding(player_ - 1, shell::kDeviceKeyboard, bit, key);
        if (otherBit >= 0 && otherPlayer >= 0) {
            // The other action falls back to its default key, or to none when
            // that key is bound somewhere.
            auto defaults = keys.getDefaultBindings(otherPlayer, shell::kDeviceKeyboard);
            auto found = defaults.find(static_cast<uint32_t>(otherBit));
            int fallback = found != defaults.end() ? found->second : kKeyNone;
            int ignored = -1;
            // Example: if the default is the key just taken, findBinding finds it bound and the
            // displaced action gets none.
            if (fallback == kKeyNone || keys.findBinding(fallback, ignored) >= 0)
                fallback = kKeyNone;
            keys.setBinding(otherPlayer, shell::kDeviceKeyboard, static_cast<uint32_t>(otherBit),
                            fallback);
        }
    }
    showRowBinding(captureRow_);
    endCapture();
}

void TarvekDoravev_KeyConfiguration::pollPadCapture(float dt) {
    // Outside a pad capture this timer only polls joysticks through the base handler.
    if (captureRow_ < 0 || device_ == shell::kDeviceKeyboard) {
        pollJoysticks(dt);
        return;
    }
    SDL_Event event;
    // One SDL event is read per tick, and anything but a button press is dropped.
    if (SDL_PollEvent(&event) == 0 || event.type != SDL_JOYBUTTONDOWN) return;
    int jid =
        settings_->getIntegerForKey(shell::playerSettingKey(player_, "joystickID").c_str(), -1);
    // With a joystick id stored for this player, only presses from that device count; -1 accepts
    // any pad.
    if (jid != -1) {
        if (!isValidJoystick(jid) || SDL_JoystickGetDeviceInstanceID(jid) != event.jbutton.which)
            return;
    }
    shell::KeyBindings& keys = bindings();
    int button = event.jbutton.button;
    uint32_t bit = kRows[captureRow_].bit;
    // The previous owner of the button is looked up before the new binding is written.
    int otherBit = keys.padBitForCode(player_ - 1, button);
    MenuServices::instance().playEffect(kSelectSound);
    keys.setBinding(player_ - 1, shell::kDevicePad, bit, button);
    // A different displaced action falls back to its default button, or to none when that button
    // is still bound, and its row is redrawn.
    if (otherBit >= 0 && otherBit != static_cast<int>(bit)) {
        auto defaults = keys.getDefaultBindings(player_ - 1, shell::kDevicePad);
        auto found = defaults.find(static_cast<uint32_t>(otherBit));
        int fallback = found != defaults.end() ? found->second : shell::kPadNone;
        if (fallback == shell::kPadNone || keys.padBitForCode(player_ - 1, fallback) >= 0)
            fallback = shell::kPadNone;
        keys.setBinding(player_ - 1, shell::kDevicePad, static_cast<uint32_t>(otherBit), fallback);
        for (int row = 0; row < kRowCount; ++row)
            if (kRows[row].bit == static_cast<uint32_t>(otherBit)) showRowBinding(row);
    }
    showRowBinding(captureRow_);
    endCapture();
}

void TarvekDoravev_KeyConfiguration::watchJoysticks(float) {
    int count = refreshJoysticks();
    // When the count changes and the last pad is gone while the pad is chosen, any capture is
    // cancelled and the keyboard chosen. The pad tab is enabled only while a pad is present.
    if (count == joystickCount_) return;
    joystickCount_ = count;
    if (count == 0 && device_ == shell::kDevicePad) {
        if (captureRow_ >= 0) cancelCapture();
        selectDevice(shell::kDeviceKeyboard);
        refreshRows();
    }
    if (tabs_[1]) tabs_[1]->setEnabled(count != 0);
}

void TarvekDoravev_KeyConfiguration::onDeviceTab(CCObject* sender) {
    int entry = indexOfMenuItem(dynamic_cast<CCMenuItem*>(sender));
    if (entry != kEntryKeyboardTab && entry != kEntryPadTab) return;
    MenuServices::instance().playEffect(kSelectSound);
    // entry - 11 maps the tab entry to the device, as in selectDevice.
    selectDevice(entry - 11);
    refreshRows();
}

void TarvekDoravev_KeyConfiguration::onComboOption(CCObject*) {
    if (gameTag_ != 1) return;
    MenuServices::instance().playEffect(kSelectSound);
    setComboOption(!comboOn_);
    int entry = cursorEntry(0);
    unhighlightItem(entry, 0);
    highlightItem(entry, 0, false);
}

void TarvekDoravev_KeyConfiguration::setComboOption(bool on) {
    comboOn_ = on;
    if (comboItem_) comboItem_->setSecondLabelText(text(on ? "on" : "off").c_str());
    int index = player_ == 1 || player_ == 2 ? player_ - 1 : -1;
    ScreenHooks::instance().setComboFilter(index, on);
}

void TarvekDoravev_KeyConfiguration::onResetButton(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    shell::KeyBindings& keys = bindings();
    // On the keyboard only the rows' bits return to their defaults, one by one; the pad is reset
    // as a whole.
    if (device_ == shell::kDeviceKeyboard) {
        auto defaults = keys.getDefaultBindings(player_ - 1, shell::kDeviceKeyboard);
        for (const RowSpec& row : kRows) {
            auto found = defaults.find(row.bit);
            if (found != defaults.end())
                keys.setBinding(player_ - 1, shell::kDeviceKeyboard, row.bit, found->second);
        }
    } else {
        keys.resetToDefaults(player_ - 1, shell::kDevicePad);
    }
    for (int row = 0; row < kRowCount; ++row) showRowBinding(row);
    // Reset also turns the option back on in game tag 1.
    if (gameTag_ == 1) setComboOption(true);
    highlightItem(kEntryReset, 0, false);
}

void TarvekDoravev_KeyConfiguration::keyBackClicked() {
    // Back is ignored during a capture; Escape cancels it instead.
    if (captureRow_ < 0) onBack();
}

void TarvekDoravev_KeyConfiguration::onBack() {
    // Raw keys and the joystick timer are stopped before leaving, so neither fires on a screen
    // being removed.
    setKeyboardEnabled(false);
    unschedule(schedule_selector(TarvekDoravev_KeyConfiguration::watchJoysticks));
    resetJoystickIds();
    TvkLayerBase::onBack();
}

}  // namespace menus
