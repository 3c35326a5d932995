// Key configuration: one player remaps nine game actions on the keyboard or
// on a game pad. A row waits for a key (or button) after it is chosen; a key
// already bound to another action moves here and that action falls back to
// its default, or to no key when the default is taken too. In game 2 the
// screen also switches the attack-button combination filter.
#pragma once

#include <cstdint>

#include "cocos2dx/common/menus/LayerBases.h"
#include "cocos2dx/common/menus/ScreenCommon.h"

namespace menus {

class TarvekDoravev_KeyConfiguration : public TvkLayer<TarvekDoravev_KeyConfiguration> {
public:
    static constexpr int kRowCount = 9;
    static constexpr int kEntryCount = 14;
    static constexpr int kEntryCombo = 9;
    static constexpr int kEntryReset = 10;
    static constexpr int kEntryBack = 11;
    static constexpr int kEntryKeyboardTab = 12;
    static constexpr int kEntryPadTab = 13;
    static constexpr int kRowPause = 4;
    static constexpr int kKeyNone = -999;
    static constexpr int kVirtualKeyEscape = 27;

    static TarvekDoravev_KeyConfiguration* create() {
        return createScreen<TarvekDoravev_KeyConfiguration>();
    }
    static uint32_t rowBit(int row);

    bool init() override;
    void onBack() override;
    void keyBackClicked() override;
    void onKeyboardKey(int virtualKey, int message) override;

    void onRowButton(cocos2d::CCObject* sender);
    void onDeviceTab(cocos2d::CCObject* sender);
    void onComboOption(cocos2d::CCObject* sender = nullptr);
    void onResetButton(cocos2d::CCObject* sender = nullptr);
    void back(cocos2d::CCObject* sender = nullptr) { (void)sender, onBack(); }

    void selectDevice(int device);
    void refreshRows();
    void showRowBinding(int row);
    void startCapture(int row);
    void endCapture();
    void pollPadCapture(float dt);
    void watchJoysticks(float dt);
    void setComboOption(bool on);

    int player() const { return player_; }
    int device() const { return device_; }
    int captureRow() const { return captureRow_; }
    bool comboOn() const { return comboOn_; }
    Tvk_MenuItem* rowButton(int row) const { return rows_[row]; }
    KorvathMenuItem& entry(int index) { return items_[index]; }
    std::string rowText(int row) const;

private:
    void acceptKey(int key);
    void cancelCapture();

    KorvathMenuItem items_[kEntryCount];
    Tvk_MenuItem* rows_[kRowCount] = {};
    Tvk_MenuItem* comboItem_ = nullptr;
    cocos2d::CCMenuItemLabel* tabs_[2] = {nullptr, nullptr};
    BriskoCCMenu* screenMenu_ = nullptr;
    int player_ = 1;
    int device_ = 1;
    int captureRow_ = -1;
    int joystickCount_ = 0;
    int gameTag_ = 0;
    bool comboOn_ = true;
};

}  // namespace menus
