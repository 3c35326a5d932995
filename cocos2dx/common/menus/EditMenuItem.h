// A button whose caption is edited in place: activating it takes the
// keyboard and the mouse, shows a caret, and edits the text (characters,
// backspace, delete, home, end, arrows with word jumps, insert/overwrite,
// copy and paste) until Enter, Escape or a click. The owning screen hears of
// every change and of the final text. Typed and pasted text keeps only
// printable characters and never grows past the item's length limit.
#pragma once

#include <string>

#include "cocos2dx/common/menus/LayerBases.h"
#include "cocos2dx/common/menus/MenuItems.h"
#include "cocos2dx/common/menus/MenuServices.h"
#include "cocos2dx/common/shell/WindowManager.h"

namespace menus {

class Tvk_EditMenuItem : public Tvk_MenuItem,
                         public shell::BriskoCharDelegate,
                         public BriskoMouseDelegate {
public:
    static constexpr size_t kDefaultMaxLength = 64;
    static constexpr int kFinishDelayMs = 50;
    static constexpr const char* kImage = "menus/btn_name.png";

    explicit Tvk_EditMenuItem(cocos2d::CCNode* owner);
    ~Tvk_EditMenuItem() override;

    void doActivate() override;
    // The item's own action: the select sound.
    void playSelectSound(cocos2d::CCObject* sender);
    void setText(const char* utf8);
    void beginEditing();
    void endEditing(bool keep);

    // Character delegate part (modifier bit 2 is Control).
    void keyDown(int virtualKey, int modifiers) override;
    void keyUp(int virtualKey, int modifiers) override;
    void character(int code, int modifiers) override;
    // Mouse delegate part.
    void onMouseButtonsDown(unsigned int buttons) override;

    void setUpperCase(bool on) { upperCase_ = on; }
    void setMaxLength(size_t characters) { maxLength_ = characters; }
    size_t maxLength() const { return maxLength_; }
    bool isEditing() const { return editing_; }
    int caret() const { return caret_; }
    bool insertMode() const { return insertMode_; }
    const std::wstring& text() const { return text_; }
    std::string captionText() const;

    // Whether a character may be typed or pasted into the text.
    static bool isPrintable(wchar_t c);

private:
    void refresh();
    void insertText(std::wstring piece);
    void finishEditing(float dt);

    TvkLayerBase* owner_ = nullptr;
    shell::BriskoCharDelegate* savedCharDelegate_ = nullptr;
    BriskoMouseDelegate* savedMouseDelegate_ = nullptr;
    std::wstring text_;
    std::string captionBefore_;
    int caret_ = -1;
    bool insertMode_ = true;
    bool editing_ = false;
    // Between the end of an edit and the finish: the text is final and
    // further keys, characters and clicks are ignored.
    bool finishing_ = false;
    bool upperCase_ = false;
    size_t maxLength_ = kDefaultMaxLength;
};

}  // namespace menus
