/*
 * Edits a menu button's caption in place. Activation calls beginEditing, which saves the current
 * character listener and mouse delegate and puts the item in both slots. Key-downs move the caret
 * and edit a wide-string copy of the caption, character() types into that copy, and each change
 * goes through refresh. refresh redraws the caption with a caret marker and reports the text to
 * the owning screen. Enter, Escape or a click call endEditing, which fixes the label and schedules
 * finishEditing a moment later; finishEditing restores the saved slots and hands the final caption
 * to the owner.
 */
#include "cocos2dx/common/menus/EditMenuItem.h"

#include <cwctype>
#include <string>

#include "cocos2dx/common/menus/LayoutHelpers.h"
#include "cocos2dx/common/menus/ScreenHooks.h"
#include "cocos2dx/common/shell/TextUtils.h"

using namespace cocos2d;

namespace menus {

namespace {

constexpr int kBackspace = 8;
constexpr int kEnter = 13;
constexpr int kEscape = 27;
constexpr int kEnd = 0x23;
constexpr int kHome = 0x24;
constexpr int kLeft = 0x25;
constexpr int kRight = 0x27;
constexpr int kInsert = 0x2D;
constexpr int kDelete = 0x2E;
constexpr int kKeyC = 0x43;
constexpr int kKeyV = 0x56;

// Letters and digits form the words used by the Control-arrow jumps.
bool wordChar(wchar_t c) {
    return std::iswalnum(static_cast<wint_t>(c)) != 0;
}

shell::BriskoCharDelegate* keyListener() {
    return ScreenHooks::instance().keyListener();
}

void setKeyListener(shell::BriskoCharDelegate* listener) {
    ScreenHooks::instance().setKeyListener(listener);
}

}  // namespace

// owner_ is null when the owner is not a TvkLayerBase, and then no screen is told of changes.
Tvk_EditMenuItem::Tvk_EditMenuItem(CCNode* owner) : owner_(dynamic_cast<TvkLayerBase*>(owner)) {}

Tvk_EditMenuItem::~Tvk_EditMenuItem() {
    // Only an item destroyed in the middle of an edit still holds the slots. Each slot is given
    // back only if it still points at this item.
    if (!editing_) return;  // the slots were given back when the edit finished
    if (keyListener() == this) setKeyListener(savedCharDelegate_);
    MenuServices& services = MenuServices::instance();
    if (services.mouseDelegate == this) services.mouseDelegate = savedMouseDelegate_;
}

bool Tvk_EditMenuItem::isPrintable(wchar_t c) {
    // Rejects C0 controls, DEL, C1 controls, UTF-16 surrogate halves and anything beyond the
    // Unicode range.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c <= 0x10FFFF;
}

std::string Tvk_EditMenuItem::captionText() const {
    return captionLabel() ? captionLabel()->getString() : std::string();
}

void Tvk_EditMenuItem::setText(const char* utf8) {
    std::wstring wide = shell::utf8ToWide(utf8 ? utf8 : "");
    if (upperCase_) wide = shell::toUpperForLanguageW(wide);
    setLabelText(shell::wideToUtf8(wide).c_str());
}

void Tvk_EditMenuItem::doActivate() {
    Tvk_MenuItem::doActivate();
    beginEditing();
}

void Tvk_EditMenuItem::beginEditing() {
    // A second activation during an edit does nothing. Example: the caption "PLAYER" with a limit
    // of 4 starts as "PLAY", with the caret at 4.
    if (editing_) return;
    savedCharDelegate_ = keyListener();
    savedMouseDelegate_ = MenuServices::instance().mouseDelegate;
    setKeyListener(this);
    MenuServices::instance().mouseDelegate = this;
    captionBefore_ = captionText();
    text_ = shell::utf8ToWide(captionBefore_);
    if (upperCase_) text_ = shell::toUpperForLanguageW(text_);
    if (text_.size() > maxLength_) text_.resize(maxLength_);
    caret_ = static_cast<int>(text_.size());
    editing_ = true;
    refresh();
}

void Tvk_EditMenuItem::refresh() {
    // The marker goes only into the displayed copy: '|' in insert mode and '.' in overwrite mode.
    // The owner gets the text without it. After an edit ends, caret_ is -1, so no marker is drawn
    // but the owner is still told.
    if (captionLabel() && caret_ >= 0) {
        std::wstring shown = text_;
        shown.insert(static_cast<size_t>(caret_), 1, insertMode_ ? L'|' : L'.');
        setText(shell::wideToUtf8(shown).c_str());
    }
    if (owner_) owner_->onEditTextChanged(this, shell::wideToUtf8(text_).c_str());
}

// Pasted text is filtered and cut to the room that is left, and it is always inserted, whatever
// the mode. Example: with 62 of 64 characters used, pasting "abcd" inserts "ab".
void Tvk_EditMenuItem::insertText(std::wstring piece) {
    std::wstring kept;
    for (wchar_t c : piece)
        if (isPrintable(c)) kept.push_back(c);
    if (upperCase_) kept = shell::toUpperForLanguageW(kept);
    size_t room = maxLength_ > text_.size() ? maxLength_ - text_.size() : 0;
    if (kept.size() > room) kept.resize(room);
    if (kept.empty()) return;
    text_.insert(static_cast<size_t>(caret_), kept);
    caret_ += static_cast<int>(kept.size());
}

void Tvk_EditMenuItem::keyDown(int virtualKey, int modifiers) {
    // Keys that change nothing return without a refresh. Control-C copies the whole text and also
    // skips it.
    if (!editing_ || finishing_) return;
    bool control = (modifiers & shell::kModifierControl) != 0;
    int length = static_cast<int>(text_.size());
    auto at = [this](int i) { return text_[static_cast<size_t>(i)]; };
    switch (virtualKey) {
        case kBackspace:
            if (caret_ <= 0) return;
            text_.erase(static_cast<size_t>(caret_ - 1), 1);
            --caret_;
            break;
        case kEnd:
            if (caret_ == length) return;
            caret_ = length;
            break;
        case kHome:
            if (caret_ == 0) return;
            caret_ = 0;
            break;
        case kLeft:
            if (caret_ <= 0) return;
            --caret_;
            // Control-Left on "ab cd" with the caret at 5 steps to 4 and walks back over "dc" to
            // 2. The last step then moves it to 3, the start of "cd".
            if (control) {
                while (caret_ > 0 && !wordChar(at(caret_))) --caret_;
                while (caret_ > 0 && wordChar(at(caret_))) --caret_;
                if (!wordChar(at(caret_))) ++caret_;
            }
            break;
        case kRight:
            if (caret_ >= length) return;
            ++caret_;
            // Control-Right on "ab cd" from 0 steps to 1 and stops at 2, the end of "ab".
            if (control) {
                while (caret_ < length && !wordChar(at(caret_))) ++caret_;
                while (caret_ < length && wordChar(at(caret_))) ++caret_;
            }
            break;
        case kInsert:
            insertMode_ = !insertMode_;
            break;
        case kDelete:
            if (caret_ >= length) return;
            text_.erase(static_cast<size_t>(caret_), 1);
            break;
        case kKeyC:
            if (control) shell::setClipboardText(text_);
            return;
        case kKeyV: {
            if (!control) return;
            std::wstring pasted = shell::getClipboardText();
            if (pasted.empty()) return;
            insertText(std::move(pasted));
            break;
        }
        default:
            return;
    }
    refresh();
}

void Tvk_EditMenuItem::keyUp(int virtualKey, int modifiers) {
    // Enter keeps the text and Escape restores the caption; with Control held, neither acts.
    if (!editing_ || finishing_ || (modifiers & shell::kModifierControl) != 0) return;
    if (virtualKey == kEnter) endEditing(true);
    if (virtualKey == kEscape) endEditing(false);
}

void Tvk_EditMenuItem::character(int code, int) {
    if (!editing_ || finishing_ || code < 0 || !isPrintable(static_cast<wchar_t>(code))) return;
    wchar_t c = static_cast<wchar_t>(code);
    if (upperCase_) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    // In overwrite mode the character under the caret is dropped first, so a full text can still
    // be overwritten: "PLAY" with a limit of 4 and the caret at 2 becomes "PLxY". In insert mode a
    // full text only redraws.
    if (!insertMode_ && caret_ < static_cast<int>(text_.size()))
        text_.erase(static_cast<size_t>(caret_), 1);
    if (text_.size() >= maxLength_) {
        refresh();
        return;
    }
    text_.insert(static_cast<size_t>(caret_), 1, c);
    ++caret_;
    refresh();
}

void Tvk_EditMenuItem::onMouseButtonsDown(unsigned int buttons) {
    if (!editing_ || finishing_) return;
    // Any click ends the edit, and the first extra button cancels it.
    endEditing((buttons & kMouseExtraButton1) == 0);
}

void Tvk_EditMenuItem::endEditing(bool keep) {
    // Runs once per edit, because finishing_ blocks further keys until finishEditing. The 50 ms
    // delay is passed in seconds, as 0.05.
    if (!editing_ || finishing_) return;
    finishing_ = true;
    caret_ = -1;
    if (keep)
        setText(shell::wideToUtf8(text_).c_str());
    else
        setLabelText(captionBefore_.c_str());
    scheduleOnce(schedule_selector(Tvk_EditMenuItem::finishEditing), kFinishDelayMs / 1000.0f);
}

void Tvk_EditMenuItem::finishEditing(float) {
    // Each slot is given back only if no one else took it meanwhile. The owner then re-highlights
    // the item, regains its input and receives the label's text, which after a cancel is the
    // caption as it was before.
    if (keyListener() == this) setKeyListener(savedCharDelegate_);
    MenuServices& services = MenuServices::instance();
    if (services.mouseDelegate == this) services.mouseDelegate = savedMouseDelegate_;
    savedCharDelegate_ = nullptr;
    savedMouseDelegate_ = nullptr;
    if (owner_) {
        int entry = owner_->indexOfMenuItem(this);
        if (entry >= 0) {
            owner_->unhighlightItem(entry, 0);
            owner_->highlightItem(entry, 0, false);
        }
        owner_->setInputEnabled(true);
        owner_->onEditTextValidated(this, captionText().c_str());
    }
    finishing_ = false;
    editing_ = false;
}

void Tvk_EditMenuItem::playSelectSound(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
}

// The name button; with a caption key, a caption that is kept inside the
// button as the text changes.
Tvk_EditMenuItem* TvkLayerBase::addEditMenuItem(const CCPoint& position, const char* captionKey) {
    // Returns null when the button cannot be set up.
    auto* item = new Tvk_EditMenuItem(this);
    SEL_MenuHandler action = menu_selector(Tvk_EditMenuItem::playSelectSound);
    if (setUpMenuButton(item, action, Tvk_EditMenuItem::kImage, position, captionKey) == nullptr)
        return nullptr;
    // The select sound is the item's own action, whatever the layer.
    item->setTarget(item, action);
    if (menu_) menu_->addChild(item);
    return item;
}

}  // namespace menus
