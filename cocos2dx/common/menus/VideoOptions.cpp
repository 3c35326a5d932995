/*
 * Runs the video options screen, where the player picks a window size from pages of display modes,
 * switches full screen, cycles aspect ratio, filtering and scanlines, and confirms a size change.
 * A size or full-screen change is not applied in place: requestVideoChange writes the wanted
 * values to the settings store and replaces the scene with a new instance of this screen. That
 * instance's init applies them, shows the keep-or-revert popup and counts down to a revert.
 * Settings keys carry the state between instances: "changeRes",
 * "newWidth"/"newHeight"/"newFullScreen", "popupVideo" and "restarted". An Opener handed to the
 * new instance puts the cursor back on the item that asked for the change.
 */
#include "cocos2dx/common/menus/VideoOptions.h"

#include <algorithm>
#include <cstdio>

#include "cocos2dx/common/menus/LayoutHelpers.h"
#include "cocos2dx/common/menus/SceneFactory.h"
#include "cocos2dx/common/menus/ScreenHooks.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "cocos2dx/common/shell/StringsLoader.h"

using namespace cocos2d;

namespace menus {

namespace {

// Red marks the mode in use on the resolution page and the item in currentItem_.
const ccColor3B kCurrentModeColor{255, 0, 0};
const ccColor3B kWhite{255, 255, 255};

// A position in design units, with y counted from the top (callers flip it with kDesignHeight -
// y), then the entries the cursor moves to up, down, left and right; -1 values are copied into
// items_ as they stand.
struct EntrySpec {
    float x, y;
    int up, down, left, right;
};

// Row i serves entry i; init copies each row's neighbours into items_[i] and places buttons and
// arrows at the row's position.
const EntrySpec kEntries[TarvekDoravev_VideoOptions::kEntryCount] = {
    {301, 211, 17, 1, 10, 5},   {301, 259, 0, 2, 10, 6},    {301, 307, 1, 3, 10, 7},
    {301, 355, 2, 4, 10, 8},    {301, 403, 3, 12, 10, 9},   {745, 211, 17, 6, 0, 11},
    {745, 259, 5, 7, 1, 11},    {745, 307, 6, 8, 2, 11},    {745, 355, 7, 9, 3, 11},
    {745, 403, 8, 14, 4, 11},   {68, 311, -1, -1, -1, 0},   {964, 311, -1, -1, 5, -1},
    {301, 478, 4, 13, 10, 14},  {301, 528, 12, 16, 10, 15}, {745, 478, 9, 15, 12, 11},
    {745, 528, 14, 16, 13, 11}, {512, 579, 13, 17, 13, 15}, {67, 735, 16, 17, -1, -1},
    {256, 140, -1, -1, 19, 19}, {768, 140, -1, -1, 18, 18},
};

// For example {1280, 720} gives "1280 x 720"; 32 bytes hold two ints and the separator.
std::string modeText(const std::pair<int, int>& mode) {
    char text[32];
    std::snprintf(text, sizeof text, "%d x %d", mode.first, mode.second);
    return text;
}

// The index of the mode in use (the window's size) in `modes`. A window of a
// size no display mode has (a size given at start, or a mode the display
// does not list) is put in the list, in the list's order, so that the screen
// shows the mode in use and never marks another one as current; a window
// below 800 x 600 is not.
int modeInUse(std::vector<std::pair<int, int>>& modes, int width, int height) {
    const std::pair<int, int> inUse{width, height};
    for (std::size_t i = 0; i < modes.size(); ++i) {
        if (modes[i] == inUse) return static_cast<int>(i);
    }
    // A window below the smallest mode the screen offers is not one of them.
    if (width < TarvekDoravev_VideoOptions::kMinWidth ||
        height < TarvekDoravev_VideoOptions::kMinHeight)
        return 0;
    // The list counts as descending when its first mode compares greater than its last (pairs
    // compare width, then height); with fewer than two modes it is searched as ascending. Example:
    // ascending {800x600, 1024x768, 1920x1080} and a 1280x720 window stop at 1920x1080, so it is
    // inserted at 2 and 2 is returned; the same list descending stops at 1024x768, index 1. When
    // nothing matches, the size is appended.
    const bool descending = modes.size() >= 2 && modes.front() > modes.back();
    auto at = std::find_if(modes.begin(), modes.end(), [&](const std::pair<int, int>& mode) {
        return descending ? mode < inUse : mode > inUse;
    });
    // The index is taken before insert, which may invalidate `at`.
    const auto index = at - modes.begin();
    modes.insert(at, inUse);
    return static_cast<int>(index);
}

}  // namespace

// Reads the stored presentation values, applies a change a previous instance requested, locates
// the mode in use and builds the screen, the confirmation popup and their items; false when any
// part fails to build.
bool TarvekDoravev_VideoOptions::init() {
    currentItem_ = nullptr;
    if (settings_->getBoolForKey("comeFromEmuScene", false))
        setPlayerToCursor(settings_->getIntegerForKey("nb_simultaneous_players", 1) > 1);
    scanlines_ = settings_->getIntegerForKey("scanlinesID", 0);
    aspect_ = settings_->getIntegerForKey("aspectRatioState", 0);
    filtering_ = settings_->getIntegerForKey("filteringState", 0);
    fullScreen_ = settings_->getBoolForKey("fullScreen", true);
    // The size and full-screen state are read before any pending change is applied and kept in
    // previous*, which onRevertButton requests again.
    windowSize_ = CCDirector::sharedDirector()->getWinSize();
    popupShown_ = settings_->getBoolForKey("popupVideo", false);
    ScreenHooks& hooks = ScreenHooks::instance();
    previousWidth_ = static_cast<int>(windowSize_.width);
    previousHeight_ = static_cast<int>(windowSize_.height);
    previousFullScreen_ = fullScreen_;
    // "changeRes" is set only by requestVideoChange, so this branch runs in the instance built for
    // a request.
    if (settings_->getBoolForKey("changeRes", false)) {
        int w = settings_->getIntegerForKey("newWidth", kMinWidth);
        int h = settings_->getIntegerForKey("newHeight", kMinHeight);
        // The larger stored value goes first: a stored 600 x 800 is applied as 800 x 600.
        if (static_cast<int>(windowSize_.width) != w || static_cast<int>(windowSize_.height) != h)
            hooks.setResolution(std::max(w, h), std::min(w, h));
        bool newFullScreen = settings_->getBoolForKey("newFullScreen", true);
        // toggleFullScreen flips the mode, so it is called only when the wanted state differs.
        if (newFullScreen != fullScreen_) {
            hooks.toggleFullScreen();
            fullScreen_ = newFullScreen;
        }
        // The size is read again because setResolution may have changed it.
        windowSize_ = CCDirector::sharedDirector()->getWinSize();
        if (popupShown_) {
            // A game closed during the confirmation starts at the old size.
            settings_->setIntegerForKey("resolutionWidth", previousWidth_);
            settings_->setIntegerForKey("resolutionHeight", previousHeight_);
        }
        // "restarted" makes onBack rebuild the menu stack. "changeRes" is cleared so that a later
        // build of this screen does not apply the change again.
        settings_->setBoolForKey("restarted", true);
        settings_->setBoolForKey("changeRes", false);
        settings_->flush();
    } else {
        settings_->setBoolForKey("restarted", false);
    }

    // modeInUse may insert the window's own size into this list.
    modes_ = hooks.listDisplayModes();
    currentMode_ = modeInUse(modes_, static_cast<int>(windowSize_.width),
                             static_cast<int>(windowSize_.height));
    // The page is the one holding the mode in use. For example, with a page of 10 and mode 23,
    // page_ is 20 and rememberedEntry_ is 3.
    page_ = kPageSize * (currentMode_ / kPageSize);
    rememberedEntry_ = currentMode_ - page_;

    if (!initWithBackground("bg_videosettings.png", CCSize(kDesignWidth, kDesignHeight),
                            "video_options", CCPoint(715, 709)))
        return false;
    layoutTitleLabel();
    // The base class works on items_; the cursor neighbours then come from kEntries.
    setItems(items_, kEntryCount);
    for (int i = 0; i < kEntryCount; ++i) {
        items_[i].up = kEntries[i].up;
        items_[i].down = kEntries[i].down;
        items_[i].left = kEntries[i].left;
        items_[i].right = kEntries[i].right;
    }

    setFont(getFontName(), 15);
    mainMenu_ = BriskoCCMenu::create(false, nullptr);
    mainMenu_->setTouchEnabled(false);
    mainMenu_->setPosition(CCPoint(0, 0));
    background_->addChild(mainMenu_, 1);
    setMenu(mainMenu_);
    // After the call, the back item's position and its up/down neighbours are set again from its
    // kEntries row, so that row decides them.
    Tvk_MenuItemSpriteLabel* backItem =
        addLabeledMenuItem(kEntryBack, menu_selector(TarvekDoravev_VideoOptions::back),
                           "tarvek_back", "back_label", 54, 735, kEntryBack, kEntryReset);
    if (backItem == nullptr) return false;
    backItem->setPosition(designPoint(67, kDesignHeight - 735));
    items_[kEntryBack].up = kEntries[kEntryBack].up;
    items_[kEntryBack].down = kEntries[kEntryBack].down;

    setFont(getFontName(), 12);
    // When the roll picture loads, each button shows it as its selected image. reorderChild(-1)
    // draws it below its siblings.
    CCTexture2D* roll = CCTextureCache::sharedTextureCache()->addImage("menus/btn_video_roll.png");
    // Records the button in buttons_ and items_ and colours it; false when addMenuButton fails,
    // and init then fails.
    auto makeButton = [&](int entry, SEL_MenuHandler action, const char* captionKey) {
        const EntrySpec& spec = kEntries[entry];
        Tvk_MenuItem* button =
            addMenuButton(action, "menus/btn_video.png",
                          designPoint(spec.x, kDesignHeight - spec.y), captionKey, nullptr);
        if (button == nullptr) return false;
        if (roll) {
            CCSprite* selected = CCSprite::createWithTexture(roll);
            button->setSelectedImage(selected);
            if (selected->getParent()) selected->getParent()->reorderChild(selected, -1);
        }
        buttons_[entry] = button;
        items_[entry].menuItem = button;
        applyItemColors(entry);
        return true;
    };
    // The slot buttons get a placeholder caption; showResolutionPage writes the mode texts.
    for (int k = 0; k < kPageSize; ++k)
        if (!makeButton(k, menu_selector(TarvekDoravev_VideoOptions::onResolutionButton),
                        "none_label"))
            return false;
    struct Option {
        int entry;
        SEL_MenuHandler action;
        const char* key;
    };
    const Option options[] = {
        {kEntryFullScreen, menu_selector(TarvekDoravev_VideoOptions::onFullScreenButton),
         "full_screen"},
        {kEntryAspect, menu_selector(TarvekDoravev_VideoOptions::onAspectButton), "aspect_ratio"},
        {kEntryFiltering, menu_selector(TarvekDoravev_VideoOptions::onFilteringButton),
         "video_filtering"},
        {kEntryScanlines, menu_selector(TarvekDoravev_VideoOptions::onScanlinesButton),
         "scanlines"},
    };
    for (const Option& o : options)
        if (!makeButton(o.entry, o.action, o.key)) return false;
    if (!makeButton(kEntryReset, menu_selector(TarvekDoravev_VideoOptions::onResetButton),
                    "reset_default"))
        return false;
    // The captions are set directly here instead of through update*Text, which would also write
    // the values back to the settings. Aspect 2 reads "16/9", 3 "window", and anything else "4/3".
    updateFullScreenText();
    buttons_[kEntryAspect]->setLabelText(
        shell::StringsLoader::instance()
            .getFormattedString("aspect_ratio", text(aspect_ == 2   ? "16/9"
                                                     : aspect_ == 3 ? "window"
                                                                    : "4/3"))
            .c_str());
    buttons_[kEntryFiltering]->setLabelText(
        shell::StringsLoader::instance()
            .getFormattedString("video_filtering", text(filtering_ == 2 ? "on" : "off"))
            .c_str());
    buttons_[kEntryScanlines]->setLabelText(
        shell::StringsLoader::instance()
            .getFormattedString("scanlines", text(scanlines_ == 1   ? "50%"
                                                  : scanlines_ == 2 ? "100%"
                                                                    : "off"))
            .c_str());

    const std::pair<const char*, SEL_MenuHandler> arrows[] = {
        {"menus/left_arrow_video.png", menu_selector(TarvekDoravev_VideoOptions::onPreviousPage)},
        {"menus/right_arrow_video.png", menu_selector(TarvekDoravev_VideoOptions::onNextPage)},
    };
    // The arrow is not yet autoreleased when its init fails, so release frees it; on success it is
    // autoreleased and then owned by mainMenu_.
    for (int a = 0; a < 2; ++a) {
        auto* arrow = new Tvk_MenuItem();
        if (initMenuItemSpriteFromName(arrow, arrows[a].first, this, arrows[a].second) == nullptr) {
            arrow->release();
            return false;
        }
        arrow->autorelease();
        int entry = kEntryLeftArrow + a;
        arrow->setPosition(designPoint(kEntries[entry].x, kDesignHeight - kEntries[entry].y));
        mainMenu_->addChild(arrow);
        items_[entry].menuItem = arrow;
        items_[entry].selectedColor = kHighlightColor;
        items_[entry].pressedColor = kPressedColor;
        (a == 0 ? leftArrow_ : rightArrow_) = arrow;
    }

    // "popupVideo" is cleared once read, so only the instance built by a request shows the popup.
    showResolutionPage();
    buildConfirmPopup();
    setConfirmPopupVisible(popupShown_);
    settings_->setBoolForKey("popupVideo", false);
    settings_->flush();
    return true;
}

// With the popup up the cursor starts on revert; otherwise it starts on rememberedEntry_ (the mode
// in use, or the entry takeOpener set).
void TarvekDoravev_VideoOptions::onEnterTransitionDidFinish() {
    TvkLayerBase::onEnterTransitionDidFinish();
    highlightItem(popupShown_ ? kEntryRevert : rememberedEntry_, 0, false);
}

// Empty when the entry is out of range, has no item, or its kCaptionTag child is not a CCLabelTTF.
std::string TarvekDoravev_VideoOptions::captionOf(int entry) const {
    if (entry < 0 || entry >= kEntryCount || items_[entry].menuItem == nullptr) return {};
    auto* label = dynamic_cast<CCLabelTTF*>(items_[entry].menuItem->getChildByTag(kCaptionTag));
    return label ? label->getString() : std::string();
}

// Slot k shows mode page_ + k. Slots past the list's end are hidden and disabled, and the arrows
// appear only when a page lies before or after. For example, 23 modes on page 20 with a page of 10
// show slots 0–2, the left arrow and no right arrow.
void TarvekDoravev_VideoOptions::showResolutionPage() {
    currentItem_ = nullptr;
    for (int k = 0; k < kPageSize; ++k) {
        Tvk_MenuItem* button = buttons_[k];
        if (button == nullptr) continue;
        int i = page_ + k;
        if (i >= 0 && i < static_cast<int>(modes_.size())) {
            button->setLabelText(modeText(modes_[static_cast<size_t>(i)]).c_str());
            button->setVisible(true);
            button->setEnabled(true);
            ccColor3B color = i == currentMode_ ? kCurrentModeColor : kWhite;
            button->setNormalLabelColor(color);
            if (button->captionLabel()) button->captionLabel()->setColor(color);
            if (i == currentMode_) currentItem_ = button;
        } else {
            button->setVisible(false);
            button->setEnabled(false);
        }
    }
    bool left = page_ > 0;
    bool right = page_ + kPageSize < static_cast<int>(modes_.size());
    if (leftArrow_) {
        leftArrow_->setVisible(left);
        leftArrow_->setEnabled(left);
    }
    if (rightArrow_) {
        rightArrow_->setVisible(right);
        rightArrow_->setEnabled(right);
    }
}

// Unhighlighting and highlighting again redraws the cursor's entry after its caption or colours
// changed.
void TarvekDoravev_VideoOptions::reHighlight() {
    int entry = cursorEntry(0);
    unhighlightItem(entry, 0);
    highlightItem(entry, 0, false);
}

// The sender's entry is its slot, and page_ + slot is its mode. The mode in use, a slot past the
// list and a zero height are ignored. The opener keeps the slot and the mode, so the next instance
// can find the mode even where its list differs.
void TarvekDoravev_VideoOptions::onResolutionButton(CCObject* sender) {
    if (modes_.empty()) return;
    int entry = indexOfMenuItem(dynamic_cast<CCMenuItem*>(sender));
    if (entry >= 0 && entry < kPageSize) {
        int i = entry + page_;
        if (i != currentMode_ && i < static_cast<int>(modes_.size()) &&
            modes_[static_cast<size_t>(i)].second > 0) {
            MenuServices::instance().playEffect(kSelectSound);
            opener_ = Opener{entry, modes_[static_cast<size_t>(i)]};
            requestVideoChange(modes_[static_cast<size_t>(i)].first,
                               modes_[static_cast<size_t>(i)].second, true);
        }
    }
    reHighlight();
}

// Sizes below the minimum are refused. The values written here are read by the new instance's
// init, and input stays off until the scene is replaced. When replaceScene fails, input comes back
// and false is returned, with the settings left as written.
bool TarvekDoravev_VideoOptions::requestVideoChange(int width, int height, bool showPopup) {
    if (width < kMinWidth || height < kMinHeight) return false;
    setInputEnabled(false);
    settings_->setBoolForKey("restarted", true);
    settings_->setBoolForKey("changeRes", true);
    settings_->setIntegerForKey("newWidth", width);
    settings_->setIntegerForKey("newHeight", height);
    settings_->setBoolForKey("newFullScreen", fullScreen_);
    settings_->setBoolForKey("popupVideo", showPopup);
    settings_->flush();
    CCScene* scene = createSceneWithId(kSceneVideoOptions);
    if (!replaceScene(scene)) {
        setInputEnabled(true);
        return false;
    }
    // The new instance puts the cursor back on the item that asked for the
    // change (a revert hands on the opener this instance was given).
    if (!scene->getChildren().empty()) {
        // The opener goes to the scene's first child when that child is this screen.
        if (auto* next = dynamic_cast<TarvekDoravev_VideoOptions*>(scene->getChildren().front()))
            next->takeOpener(opener_);
    }
    ScreenHooks::instance().setTextLayoutSize(width, height);
    return true;
}

// Each option is flushed at once.
void TarvekDoravev_VideoOptions::setOption(const char* key, int value) {
    settings_->setIntegerForKey(key, value);
    settings_->flush();
}

void TarvekDoravev_VideoOptions::updateFullScreenText() {
    if (buttons_[kEntryFullScreen] == nullptr) return;
    std::string caption = text("full_screen") + ": " + text(fullScreen_ ? "on" : "off");
    buttons_[kEntryFullScreen]->setLabelText(caption.c_str());
}

void TarvekDoravev_VideoOptions::updateAspectText() {
    const char* value = aspect_ == 2 ? "16/9" : aspect_ == 3 ? "window" : "4/3";
    if (buttons_[kEntryAspect])
        buttons_[kEntryAspect]->setLabelText(shell::StringsLoader::instance()
                                                 .getFormattedString("aspect_ratio", text(value))
                                                 .c_str());
    // The setting is stored as the label changes, so a later instance reads it.
    setOption("aspectRatioState", aspect_);
}

void TarvekDoravev_VideoOptions::updateFilteringText() {
    if (buttons_[kEntryFiltering])
        buttons_[kEntryFiltering]->setLabelText(
            shell::StringsLoader::instance()
                .getFormattedString("video_filtering", text(filtering_ == 2 ? "on" : "off"))
                .c_str());
    // "enableFiltering" is true only for state 2, the one the caption shows as on.
    settings_->setBoolForKey("enableFiltering", filtering_ == 2);
    setOption("filteringState", filtering_);
}

void TarvekDoravev_VideoOptions::updateScanlinesText() {
    const char* value = scanlines_ == 1 ? "50%" : scanlines_ == 2 ? "100%" : "off";
    if (buttons_[kEntryScanlines])
        buttons_[kEntryScanlines]->setLabelText(
            shell::StringsLoader::instance().getFormattedString("scanlines", text(value)).c_str());
    setOption("scanlinesID", scanlines_);
}

void TarvekDoravev_VideoOptions::onAspectButton(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    // 0 gives 1, 1 gives 2, and 2 or 3 give 1, so the button never returns to 0 or 3.
    aspect_ = aspect_ + 1 > 2 ? 1 : aspect_ + 1;
    updateAspectText();
    reHighlight();
}

void TarvekDoravev_VideoOptions::onFilteringButton(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    // XOR with 3 swaps 2 (on) and 1 (off).
    filtering_ ^= 3;
    updateFilteringText();
    reHighlight();
}

void TarvekDoravev_VideoOptions::onScanlinesButton(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    // 0, 1, 2, then back to 0.
    scanlines_ = scanlines_ + 1 > 2 ? 0 : scanlines_ + 1;
    updateScanlinesText();
    reHighlight();
}

// The flipped state is carried to the new instance through "newFullScreen", at the current window
// size.
void TarvekDoravev_VideoOptions::onFullScreenButton(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    opener_ = Opener{kEntryFullScreen};
    fullScreen_ = !fullScreen_;
    updateFullScreenText();
    reHighlight();
    if (!requestVideoChange(static_cast<int>(windowSize_.width),
                            static_cast<int>(windowSize_.height), true)) {
        // Nothing was requested: the window keeps its mode, and a later
        // request must not carry the refused one along.
        fullScreen_ = !fullScreen_;
        updateFullScreenText();
    }
}

// Resets the presentation values (aspect 1, filtering 2, scanlines 0) and stores them through
// update*Text. It then requests the stored default size in a window, unless the window already has
// that size and is not full screen.
void TarvekDoravev_VideoOptions::onResetButton(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    int w = settings_->getIntegerForKey("defaultResolutionWidth", kMinWidth);
    int h = settings_->getIntegerForKey("defaultResolutionHeight", kMinHeight);
    scanlines_ = 0;
    aspect_ = 1;
    filtering_ = 2;
    updateFullScreenText();
    updateAspectText();
    updateFilteringText();
    updateScanlinesText();
    if (w == static_cast<int>(windowSize_.width) && h == static_cast<int>(windowSize_.height) &&
        !fullScreen_)
        return;
    bool wasFullScreen = fullScreen_;
    fullScreen_ = false;
    opener_ = Opener{kEntryReset};
    // On refusal the full-screen flag goes back, since nothing was requested.
    if (!requestVideoChange(w, h, true)) fullScreen_ = wasFullScreen;  // the window is unchanged
}

void TarvekDoravev_VideoOptions::onNextPage(CCObject*) {
    // A page past the last mode would be empty.
    if (page_ + kPageSize >= static_cast<int>(modes_.size())) return;
    // When the new page is the last, the right arrow is hidden, so the cursor moves to the highest
    // visible slot among 5 to 1, or to slot 0. For example, a last page of three modes puts it on
    // slot 2.
    MenuServices::instance().playEffect(kSelectSound);
    page_ += kPageSize;
    showResolutionPage();
    if (rightArrow_ && rightArrow_->isVisible()) {
        reHighlight();
        return;
    }
    int target = 0;
    for (int entry : {5, 4, 3, 2, 1}) {
        if (buttons_[entry] && buttons_[entry]->isVisible()) {
            target = entry;
            break;
        }
    }
    unhighlightItem(cursorEntry(0), 0);
    highlightItem(target, 0, false);
}

// When the first page is reached, the left arrow is hidden and the cursor moves to slot 0;
// otherwise it stays where it was.
void TarvekDoravev_VideoOptions::onPreviousPage(CCObject*) {
    if (page_ <= 0) return;
    MenuServices::instance().playEffect(kSelectSound);
    page_ -= kPageSize;
    showResolutionPage();
    if (leftArrow_ && !leftArrow_->isVisible()) {
        unhighlightItem(cursorEntry(0), 0);
        highlightItem(0, 0, false);
    } else {
        reHighlight();
    }
}

// popupRoot_ is a menu item used as a container, so one setEnabled or setVisible switches the
// whole popup. The dim layer is divided by background_'s scale so that, as its child, it still
// covers the screen; opacity 170 of 255 leaves the screen visible behind it.
void TarvekDoravev_VideoOptions::buildConfirmPopup() {
    popupRoot_ = CCMenuItem::create(this, nullptr);
    popupRoot_->setPosition(CCPoint(0, 0));
    if (CCSprite* dim = createFullScreenBackground("bg_empty.png")) {
        dim->setScaleX(dim->getScaleX() / background_->getScaleX());
        dim->setScaleY(dim->getScaleY() / background_->getScaleY());
        CCSize content = background_->getContentSize();
        dim->setPosition(CCPoint(content.width / 2, content.height / 2));
        dim->setOpacity(170);
        popupRoot_->addChild(dim);
    }
    // The frame goes under the popup's menu: drawn after it, an opaque frame
    // would hide the keep and revert buttons, and the same picture is the
    // opaque box of the other screens' messages.
    if (CCSprite* frame = CCSprite::create("images/tarvek_popup_bkg.png")) {
        frame->setPosition(designPoint(512, 200));
        popupRoot_->addChild(frame);
    }
    popupMenu_ = CCMenu::create();
    popupMenu_->setPosition(CCPoint(0, 0));
    popupRoot_->addChild(popupMenu_);
    background_->addChild(popupRoot_, 5);
    if (CCLabelTTF* label = createLabel("video_confirmation")) {
        label->setPosition(designPoint(30, 200));
        label->setAnchorPoint(CCPoint(0, 0.5f));
        label->setColor(normalTextColor_);
        popupRoot_->addChild(label, 1);
    }
    countdown_ = kCountdownSeconds;
    countdownLabel_ = CCLabelTTF::create((text("reverting") + " 10").c_str(), fontName_.c_str(),
                                         static_cast<float>(fontSize_));
    if (countdownLabel_) {
        countdownLabel_->setAnchorPoint(CCPoint(1, 0.5f));
        countdownLabel_->setColor(selectedTextColor_);
        countdownLabel_->setPosition(designPoint(994, 200));
        popupRoot_->addChild(countdownLabel_, 1);
    }
    // Keep and revert are added while setMenu names popupMenu_, and mainMenu_ is named again
    // afterwards.
    setMenu(popupMenu_);
    Tvk_MenuItem* keep =
        addMenuButton(menu_selector(TarvekDoravev_VideoOptions::onKeepButton),
                      "menus/tarvek_popup_btn_left.png", designPoint(256, 140), "keep", nullptr);
    Tvk_MenuItem* revert =
        addMenuButton(menu_selector(TarvekDoravev_VideoOptions::onRevertButton),
                      "menus/tarvek_popup_btn_right.png", designPoint(768, 140), "revert", nullptr);
    items_[kEntryKeep].menuItem = keep;
    items_[kEntryRevert].menuItem = revert;
    applyItemColors(kEntryKeep);
    applyItemColors(kEntryRevert);
    setMenu(mainMenu_);
}

// Switches the active menu and which entries are enabled. Showing restarts the countdown and puts
// the cursor on revert; hiding stops the countdown and returns the cursor to rememberedEntry_.
void TarvekDoravev_VideoOptions::setConfirmPopupVisible(bool show) {
    popupShown_ = show;
    popupRoot_->setEnabled(show);
    popupRoot_->setVisible(show);
    mainMenu_->setEnabled(!show);
    setMenu(show ? popupMenu_ : static_cast<CCMenu*>(mainMenu_));
    enableEntriesForPopup(show);
    if (!show) showResolutionPage();  // the page's hidden buttons stay off
    if (currentItem_) currentItem_->setColor(kCurrentModeColor);
    if (show) {
        // A screen built for the request has no cursor yet: it keeps the
        // entry of the mode in use (or the opener it is handed next).
        if (cursorEntry(0) >= 0) rememberedEntry_ = cursorEntry(0);
        highlightItem(kEntryRevert, 0, false);
        countdown_ = kCountdownSeconds;
        revertTried_ = false;
        scheduleUpdate();
    } else {
        unhighlightItem(cursorEntry(0), 0);
        if (rememberedEntry_ >= 0) highlightItem(rememberedEntry_, 0, false);
        unscheduleUpdate();
    }
}

// Entries from kEntryKeep up belong to the popup and are enabled only while it shows; all entries
// below it are enabled only while it is hidden.
void TarvekDoravev_VideoOptions::enableEntriesForPopup(bool shown) {
    for (int i = 0; i < kEntryCount; ++i) {
        if (CCMenuItem* item = items_[i].menuItem)
            item->setEnabled(i >= kEntryKeep ? shown : !shown);
    }
}

// For a resolution slot, the opener's mode is looked up in this instance's list, the page is
// turned to it, and the slot is recomputed. A redrawn page enables its slots, so they are disabled
// again under the popup. Only entries below kEntryKeep that have an item become rememberedEntry_.
void TarvekDoravev_VideoOptions::takeOpener(const Opener& opener) {
    opener_ = opener;
    int entry = opener.entry;
    if (entry >= 0 && entry < kPageSize) {
        // The mode may sit elsewhere in this instance's list (a window size
        // the display does not list is put in it only while in use).
        auto at = std::find(modes_.begin(), modes_.end(), opener.mode);
        if (at == modes_.end()) return;
        const int index = static_cast<int>(at - modes_.begin());
        if (page_ != kPageSize * (index / kPageSize)) {
            page_ = kPageSize * (index / kPageSize);
            showResolutionPage();
            if (popupShown_) enableEntriesForPopup(true);
        }
        entry = index - page_;
        opener_.entry = entry;
    }
    if (entry < 0 || entry >= kEntryKeep || items_[entry].menuItem == nullptr) return;
    rememberedEntry_ = entry;
}

// The countdown label's current text; empty when the label was not created.
std::string TarvekDoravev_VideoOptions::countdownText() const {
    return countdownLabel_ ? countdownLabel_->getString() : std::string();
}

void TarvekDoravev_VideoOptions::update(float dt) {
    TvkLayerBase::update(dt);
    if (!popupShown_ || revertTried_) return;
    // Each frame takes off at most kMaxCountdownStep, so one long frame cannot use up the
    // countdown. The label shows whole seconds: 9.4 reads "9".
    countdown_ = std::max(0.0f, countdown_ - std::min(dt, kMaxCountdownStep));
    std::string label =
        text("reverting") + " " + std::to_string(static_cast<int>(countdown_)) + " ";
    if (countdownLabel_) countdownLabel_->setString(label.c_str());
    if (countdown_ > 0) return;
    // One revert: a previous size the window can no longer take is raised to
    // the smallest size allowed rather than retried on every frame.
    revertTried_ = true;
    onRevertButton();
}

// Only a size of at least the minimum is stored as the kept resolution; the popup closes either
// way.
void TarvekDoravev_VideoOptions::onKeepButton(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    int w = static_cast<int>(windowSize_.width);
    int h = static_cast<int>(windowSize_.height);
    if (w >= kMinWidth && h >= kMinHeight) {
        settings_->setIntegerForKey("resolutionWidth", w);
        settings_->setIntegerForKey("resolutionHeight", h);
        // Kept at once: a crash or a kill later must not bring the old size back.
        settings_->flush();
    }
    setConfirmPopupVisible(false);
}

// The previous size is raised to the minimum, and the request carries no popup, so the instance it
// builds does not ask again. When the request is refused, the countdown stops and the popup closes
// at the current size.
void TarvekDoravev_VideoOptions::onRevertButton(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    fullScreen_ = previousFullScreen_;
    int w = std::max(previousWidth_, kMinWidth);
    int h = std::max(previousHeight_, kMinHeight);
    if (!requestVideoChange(w, h, false)) {
        unscheduleUpdate();
        setConfirmPopupVisible(false);
    }
}

// Back while the popup shows counts as revert.
void TarvekDoravev_VideoOptions::keyBackClicked() {
    if (popupShown_)
        onRevertButton();
    else
        onBack();
}

// Applies and stores the presentation values. "restarted" means this instance was built by a
// change request; the flag is cleared and the menu stack is rebuilt instead of leaving through the
// base class.
void TarvekDoravev_VideoOptions::onBack() {
    setInputEnabled(false);
    ScreenHooks::instance().applyPresentation(filtering_, scanlines_, aspect_);
    settings_->setIntegerForKey("aspectRatioState", aspect_);
    settings_->setIntegerForKey("scanlinesID", scanlines_);
    settings_->setIntegerForKey("filteringState", filtering_);
    settings_->flush();
    if (settings_->getBoolForKey("restarted", false)) {
        MenuServices::instance().playEffect(kSelectSound);
        settings_->setBoolForKey("restarted", false);
        settings_->flush();
        rebuildMenuStack();
    } else {
        TvkLayerBase::onBack();
    }
}

}  // namespace menus
