// The text-entry item: typing with insert and overwrite, word jumps, Escape
// and Enter, characters that are not printable, upper case, and paste
// filtered to printable characters and bounded to the item's limit.
#include <functional>

#include <SDL.h>
#include <gtest/gtest.h>

#include "cocos2dx/common/menus/EditMenuItem.h"
#include "cocos2dx/common/shell/TextUtils.h"
#include "tests/cocos2dx/menus/ScreenFixture.h"

namespace {

using namespace cocos2d;
using namespace menus;

// Modifier passed with a key to pick its Control variant, such as the word jump or paste; 0 means
// no modifier.
constexpr int kControl = shell::kModifierControl;

// A minimal layer holding one edit item that records the text of every change and validation
// callback, in order, so tests can check what reached the owner and how often.
class EditOwner : public TvkLayerBase {
public:
    bool init() override {
        // Returning false makes the build fail, and SetUp asserts the owner is not null.
        if (!initWithBackground("bg_pause.png", CCSize(1024, 768), nullptr, CCPoint()))
            return false;
        BriskoCCMenu* menu = BriskoCCMenu::create(false, nullptr);
        addChild(menu);
        setMenu(menu);
        // The one-slot entries array is registered before the item exists; its menuItem is filled
        // in once addEditMenuItem has returned one.
        setItems(entries, 1);
        // The caption key given here makes the item build a caption label; with nullptr it has
        // none, as the last test shows.
        item = addEditMenuItem(CCPoint(100, 100), "back_label");
        if (item == nullptr) return false;
        entries[0].menuItem = item;
        return true;
    }
    void onEditTextChanged(Tvk_EditMenuItem*, const char* text) override {
        changes.push_back(text);
    }
    void onEditTextValidated(Tvk_EditMenuItem*, const char* text) override {
        validated.push_back(text);
    }
    KorvathMenuItem entries[1];
    Tvk_EditMenuItem* item = nullptr;
    // One entry per edit, holding the whole text after it, so back() is the latest state.
    std::vector<std::string> changes;
    // One entry per ended edit; a second entry would mean an edit was validated twice.
    std::vector<std::string> validated;
};

class EditMenuItemTest : public menutest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        owner_ = createScreen<EditOwner>();
        ASSERT_NE(owner_, nullptr);
        runLayer(owner_);
        item_ = owner_->item;
        // Each test starts editing an empty text with the caret at 0; the Escape test relies on
        // beginEditing doing nothing while an edit is already open.
        item_->setText("");
        item_->beginEditing();
    }
    void type(const std::wstring& text) {
        // Sends each wide character as a character event with no modifier; no key down or up goes
        // with it.
        for (wchar_t c : text) item_->character(static_cast<int>(c), 0);
    }
    // Converted to UTF-8 so it compares with narrow literals.
    std::string text() const { return shell::wideToUtf8(item_->text()); }
    EditOwner* owner_ = nullptr;
    Tvk_EditMenuItem* item_ = nullptr;
};

TEST_F(EditMenuItemTest, InsertAndOverwrite) {
    // keyListener_ is the fixture's current key target; beginEditing in SetUp made the item take
    // it.
    EXPECT_EQ(keyListener_, item_) << "the item takes the keys";
    type(L"ab");
    item_->keyDown(0x24, 0);  // Home
    type(L"c");
    EXPECT_EQ(text(), "cab");
    // In insert mode the caption marks the caret with '|'. Trace: "ab" leaves the caret at 2, Home
    // moves it to 0, and 'c' is inserted, giving "cab" with the caret at 1, shown as "c|ab".
    EXPECT_EQ(item_->captionText(), "c|ab");
    EXPECT_EQ(owner_->changes.back(), "cab");
    // Insert toggles overwrite mode, whose caret is shown as '.'; after Home, 'x' replaces 'c'
    // instead of being inserted.
    item_->keyDown(0x2D, 0);  // Insert: overwrite
    item_->keyDown(0x24, 0);
    type(L"x");
    EXPECT_EQ(text(), "xab");
    EXPECT_EQ(item_->captionText(), "x.ab");
}

TEST_F(EditMenuItemTest, WordJumps) {
    type(L"hello world");
    // After typing "hello world" the caret is at 11; this Control jump goes back to 6, the 'w'.
    item_->keyDown(0x25, kControl);
    EXPECT_EQ(item_->caret(), 6) << "the start of the second word";
    item_->keyDown(0x24, 0);
    // From 0, the Control jump forward stops at 5, the space after "hello", not at 6.
    item_->keyDown(0x27, kControl);
    EXPECT_EQ(item_->caret(), 5) << "just after the first word";
}

TEST_F(EditMenuItemTest, EscapeRestoresAndEnterKeeps) {
    item_->setText("NAME");
    owner_->changes.clear();
    item_->beginEditing();  // already editing: nothing
    // Ending the edit and then advancing past the 0.05 s hand-back lets the next beginEditing
    // start a fresh edit.
    item_->endEditing(true);
    advance(0.1);
    item_->beginEditing();
    type(L"X");
    // Escape (27) ends the edit and throws away the typed 'X'; the owner is told the text the
    // caption then shows.
    item_->keyUp(27, 0);
    advance(0.1);
    EXPECT_FALSE(item_->isEditing());
    ASSERT_FALSE(owner_->validated.empty());
    EXPECT_EQ(owner_->validated.back(), item_->captionText());
    std::string restored = item_->captionText();
    item_->beginEditing();
    type(L"Z");
    // Enter (13) keeps the typed 'Z' after the restored text.
    item_->keyUp(13, 0);
    advance(0.1);
    EXPECT_EQ(owner_->validated.back(), restored + "Z");
    EXPECT_NE(keyListener_, item_) << "keys given back";
    // Ending the edit gives the owner its input back as well as the keys.
    EXPECT_TRUE(owner_->isInputEnabled());
}

TEST_F(EditMenuItemTest, NothingForNonPrintableAndEdges) {
    // The tab and the control character are dropped, so only 'a' and 'b' arrive.
    type(L"a\tb\x01");
    EXPECT_EQ(text(), "ab");
    // With the caret at the end there is nothing to delete; the text and the caret stay.
    item_->keyDown(0x2E, 0);  // Delete at the end
    EXPECT_EQ(text(), "ab");
    item_->keyDown(0x24, 0);
    // After Home the caret is at 0, where Backspace has nothing before it.
    item_->keyDown(8, 0);  // Backspace at 0
    EXPECT_EQ(text(), "ab");
}

TEST_F(EditMenuItemTest, PasteIsFilteredBoundedAndUpperCased) {
    // The video subsystem is brought up for the clipboard round trip and shut down at the end of
    // the test.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    item_->setUpperCase(true);
    item_->setMaxLength(8);
    type(L"ab");
    // Upper case applies to typed characters too, not only to pasted ones.
    EXPECT_EQ(text(), "AB");
    // The literal is split so that 'e' is not read as another hex digit of the \x07 escape.
    // Filtering drops the tab, \x07 and \n, leaving "cdefghijklmn" (12 characters); with "AB"
    // already taking 2 of the 8, only "CDEFGH" fits.
    ASSERT_TRUE(
        shell::setClipboardText(L"c\td\x07"
                                L"e\nfghijklmn"));
    item_->keyDown(0x56, kControl);
    EXPECT_EQ(text(), "ABCDEFGH") << "printable only, up to the limit";
    EXPECT_EQ(item_->caret(), 8);
    type(L"z");
    EXPECT_EQ(text(), "ABCDEFGH") << "typing stops at the limit too";
    // 0x56 is pasted only with Control held; without it nothing is inserted either.
    item_->keyDown(0x56, 0);  // V without Control: nothing
    EXPECT_EQ(text(), "ABCDEFGH");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Once Enter, Escape or a click has ended the edit, the text is final: what
// arrives in the 0.05 s before the item gives the keys back changes nothing.
TEST_F(EditMenuItemTest, InputWhileTheEditFinishesIsIgnored) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_TRUE(shell::setClipboardText(L"pasted"));
    // The fixture's edit is ended first so that each case below opens its own edit with
    // beginEditing.
    item_->keyUp(13, 0);  // end the fixture's edit
    advance(0.1);
    // end ends the edit in one way, late is the input that arrives during the 0.05 s hand-back,
    // and validated is the one text the owner must receive.
    struct Case {
        const char* name;
        std::function<void(Tvk_EditMenuItem*)> end;
        std::function<void(Tvk_EditMenuItem*)> late;
        std::string validated;
    };
    // Every case starts from "NAME" with "ab" typed after it. Enter keeps "NAMEab"; Escape, and
    // the end by the extra mouse button, bring back "NAME".
    const Case cases[] = {
        {"typed after Enter", [](auto* i) { i->keyUp(13, 0); },
         [](auto* i) { i->character('x', 0); }, "NAMEab"},
        {"overwrite after Enter",
         [](auto* i) {
             // Overwrite mode with the caret at 0 means a late 'x' would visibly replace the 'N'
             // if it got through.
             i->keyDown(0x2D, 0);
             i->keyDown(0x24, 0);
             i->keyUp(13, 0);
         },
         [](auto* i) { i->character('x', 0); }, "NAMEab"},
        {"Delete after Enter", [](auto* i) { i->keyUp(13, 0); },
         [](auto* i) { i->keyDown(0x2E, 0); }, "NAMEab"},
        {"Right after Enter", [](auto* i) { i->keyUp(13, 0); },
         [](auto* i) { i->keyDown(0x27, 0); }, "NAMEab"},
        {"paste after Enter", [](auto* i) { i->keyUp(13, 0); },
         [](auto* i) { i->keyDown(0x56, kControl); }, "NAMEab"},
        {"Enter after Escape", [](auto* i) { i->keyUp(27, 0); }, [](auto* i) { i->keyUp(13, 0); },
         "NAME"},
        {"click after the extra button", [](auto* i) { i->onMouseButtonsDown(0x20); },
         [](auto* i) { i->onMouseButtonsDown(0x1); }, "NAME"},
    };
    for (const Case& c : cases) {
        item_->setText("NAME");
        item_->beginEditing();
        type(L"ab");
        // Cleared after the setup so that only the validation from the end is counted; the
        // expected vector has exactly one entry.
        owner_->validated.clear();
        c.end(item_);
        // The caption right after the end; late input must leave it as it is.
        std::string shown = item_->captionText();
        EXPECT_NO_THROW(c.late(item_)) << c.name;
        EXPECT_EQ(item_->captionText(), shown) << c.name;
        // 0.1 s is longer than the 0.05 s hand-back, so the item has released the keys by the
        // checks below.
        advance(0.1);
        EXPECT_FALSE(item_->isEditing()) << c.name;
        EXPECT_EQ(owner_->validated, std::vector<std::string>{c.validated}) << c.name;
        EXPECT_EQ(item_->captionText(), c.validated) << c.name;
        EXPECT_NE(keyListener_, item_) << c.name;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The layer's edit item: the name button, the select sound on activation
// before the edit begins, and a caption kept inside the button however long
// the text grows; without a caption key the button has no caption.
TEST_F(EditMenuItemTest, LayerEditItemSoundsAndKeepsItsCaptionInside) {
    // Ends the fixture's edit so that activate opens a new one.
    item_->keyUp(13, 0);
    advance(0.1);
    sounds_.clear();
    item_->activate();
    // The select sound waits until the press has shown for 0.05 s; the edit starts after it.
    EXPECT_TRUE(sounds_.empty()) << "the press shows for 0.05 s first";
    advance(0.1);
    EXPECT_EQ(sounds_, std::vector<std::string>{kSelectSound});
    EXPECT_TRUE(item_->isEditing());

    CCLabelTTF* caption = item_->captionLabel();
    ASSERT_NE(caption, nullptr);
    // The size before any text is typed, which the caption must return to once the text fits
    // again.
    const float base = caption->getFontSize();
    type(std::wstring(40, L'W'));
    EXPECT_LT(caption->getFontSize(), base) << "a long text is shrunk";
    // Whether the shrinking keeps the text inside is checked against the item's content width.
    EXPECT_LE(caption->boundingBox().size.width, item_->getContentSize().width);
    item_->keyDown(0x24, 0);
    // After Home, 40 Deletes remove all 40 characters.
    for (int i = 0; i < 40; ++i) item_->keyDown(0x2E, 0);
    EXPECT_EQ(caption->getFontSize(), base) << "back to the base size once it fits";

    // No caption key: the item is still built and still put into the owner's menu.
    Tvk_EditMenuItem* bare = owner_->addEditMenuItem(CCPoint(300, 100), nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->captionLabel(), nullptr);
    EXPECT_EQ(bare->getParent(), owner_->menu());
}

}  // namespace
