/*
 * Builds the online menu screens on the shared layer base: the online mode choice, the
 * leaderboard, the party room, the lobby browser and the private lobby search. Each screen leaves
 * the online work to a presenter and only draws the state that presenter reports. A presenter
 * reaches the client through the OnlineLink from onlineLink(), which comes from a factory when one
 * is set and from the client singleton otherwise. A screen installs its presenter as the client's
 * delegate while it is in use and clears it before leaving. Its per-frame visit or update reads
 * the presenter's pass or flags and then updates labels, buttons and a shared message box. Helpers
 * in the anonymous namespace build buttons from tables, labels, the back entry and the message
 * box, which takes over the layer's menu while it is open, and registerOnlineScreens wires the
 * screens into the scene hooks.
 */
#include "cocos2dx/common/menus/online/OnlineScreens.h"

#include <cstddef>
#include <cstdio>
#include <utility>

#include "cocos2dx/common/menus/EditMenuItem.h"
#include "cocos2dx/common/menus/LayoutHelpers.h"
#include "cocos2dx/common/menus/MenuServices.h"
#include "cocos2dx/common/menus/MessageText.h"
#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/menus/SceneFactory.h"
#include "cocos2dx/common/menus/ScreenHooks.h"
#include "cocos2dx/common/menus/SteamManager.h"
#include "cocos2dx/common/menus/online/OnlineText.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "cocos2dx/common/shell/StringsLoader.h"
#include "cocos2dx/common/shell/TextUtils.h"
#include "online/zentra/ZentraManager.h"

using namespace cocos2d;

namespace menus {

namespace {

// The picture behind the screens' message boxes.
constexpr const char* kPopupPicture = "images/tarvek_popup_bkg.png";

// A function-local static, so the factory slot exists on first use whatever the order of static
// initialisation. It stays empty until setOnlineLinkFactory fills it, and while it is empty
// onlineLink falls back to clientLink.
std::function<OnlineLink()>& linkFactory() {
    static std::function<OnlineLink()> factory;
    return factory;
}

// Builds a link on the client singleton. Each lambda captures the singleton by reference, so it
// reads the client's state when it is called, not when the link is made.
OnlineLink clientLink() {
    online::ZentraManager& client = online::ZentraManager::instance();
    OnlineLink link;
    link.manager = &client;
    // Asked again on every call: it gives null whenever the library is not initialised, so a
    // caller must check each result it gets.
    link.matchmaking = [&client]() -> zentra::api::IMatchmaking* {
        zentra::api::IZentra* library = client.libraryIfInitialised();
        return library != nullptr ? library->GetMatchmaking() : nullptr;
    };
    link.userName = [&client] { return client.userName(); };
    link.setDelegate = [&client](online::ZentraDelegate* d) { client.setDelegate(d); };
    link.delegate = [&client] { return client.getDelegate(); };
    // Posting does not touch the client: commands go through the menu services' queue.
    link.post = [](std::unique_ptr<emu::EmuCommand> command) {
        MenuServices::instance().post(std::move(command));
    };
    return link;
}

// Anchors a button's caption `inset` units inside its left (anchorX 0) or
// right (anchorX 1) edge, centred in height, and fits it to the width left.
void anchorCaptionInside(Tvk_MenuItem* button, float anchorX, float inset) {
    // A button without a caption is left unchanged. Example: width 200, inset 5, anchorX 1 puts
    // the caption's right edge at x 195, and its width is capped at 195.
    CCLabelTTF* caption = button->captionLabel();
    if (caption == nullptr) return;
    const CCSize size = button->getContentSize();
    caption->setAnchorPoint(CCPoint(anchorX, 0.5f));
    // Only an anchorX of exactly 0 counts from the left edge; any other value counts from the
    // right edge.
    caption->setPosition(CCPoint(anchorX == 0 ? inset : size.width - inset, size.height / 2));
    button->setMaxLabelSize(CCSize(size.width - inset, size.height));
}

// One button of a screen's table: the entry it becomes, its action, image
// and caption key (null: none), its centre (design space, y from the top)
// and its neighbours up, down, left and right (-1: none).
struct ButtonSpec {
    // Index into the layer's entry table; addButton installs the new button there.
    int entry;
    SEL_MenuHandler action;
    const char* image;
    const char* caption;
    // Design units. y counts from the top and addButton flips it for designPoint, which counts
    // from the bottom.
    float x;
    float y;
    // Neighbours default to -1, so a table row may leave out the ones at its end.
    int up = -1;
    int down = -1;
    int left = -1;
    int right = -1;
};

// Adds the button to the layer's menu and installs it as its entry; null
// when its image is missing.
Tvk_MenuItem* addButton(TvkLayerBase& layer, const ButtonSpec& b) {
    // A caption key of null gives a button without text. The centre becomes designPoint(x,
    // kDesignHeight - y).
    Tvk_MenuItem* button = layer.addMenuButton(
        b.action, b.image, layer.designPoint(b.x, kDesignHeight - b.y), b.caption, nullptr);
    // When the image is missing, the entry keeps whatever the table held before.
    if (button == nullptr) return nullptr;
    KorvathMenuItem& e = layer.entries()[b.entry];
    e.menuItem = button;
    e.up = b.up;
    e.down = b.down;
    e.left = b.left;
    e.right = b.right;
    return button;
}

// The buttons of a table, in its order; `made` receives them. False when an
// image is missing.
template <std::size_t N>
bool addButtons(TvkLayerBase& layer, const ButtonSpec (&buttons)[N], Tvk_MenuItem* (&made)[N]) {
    // Stops at the first missing image. Slots after it keep their earlier values, which is why
    // callers zero-fill `made` first.
    for (std::size_t i = 0; i < N; ++i) {
        made[i] = addButton(layer, buttons[i]);
        if (made[i] == nullptr) return false;
    }
    return true;
}

// The back entry at the bottom left, in the back entries' font; null when
// its image is missing.
Tvk_MenuItemSpriteLabel* addBackEntry(TvkLayerBase& layer, int entry, SEL_MenuHandler action,
                                      int up, int down) {
    // The font stays the layer's current font after this call, so labels made later use size 14
    // unless the caller sets another.
    layer.setFont(getFontName(), 14);
    Tvk_MenuItemSpriteLabel* item =
        layer.addLabeledMenuItem(entry, action, "tarvek_back", "back_label", 54, 735, entry, entry);
    if (item == nullptr) return nullptr;
    // The final position is (67, 735 from the top) in design space, whatever position the item was
    // created with.
    item->setPosition(layer.designPoint(67, kDesignHeight - 735));
    // Only up and down are set here; left and right stay as addLabeledMenuItem left them.
    layer.entries()[entry].up = up;
    layer.entries()[entry].down = down;
    return item;
}

// `label` centred at (x, y from the top) on `parent`; null when it could not
// be made.
CCLabelTTF* placeLabel(TvkLayerBase& layer, CCNode* parent, CCLabelTTF* label, float x, float y,
                       int z = 1) {
    // A null label is passed through untouched, so create-and-place calls can be chained without a
    // check, and `parent` gets nothing.
    if (label == nullptr) return nullptr;
    label->setPosition(layer.designPoint(x, kDesignHeight - y));
    parent->addChild(label, z);
    return label;
}

// A label with the text of `key`, placed as placeLabel does.
CCLabelTTF* addLabel(TvkLayerBase& layer, CCNode* parent, const char* key, float x, float y,
                     int z = 1) {
    return placeLabel(layer, parent, layer.createLabel(key), x, y, z);
}

// A label showing `shown` as it is (a number, a name), placed as placeLabel
// does.
CCLabelTTF* addTextLabel(TvkLayerBase& layer, CCNode* parent, const char* shown, float x, float y,
                         int z = 1) {
    return placeLabel(layer, parent, layer.createTextLabel(shown), x, y, z);
}

// The picture behind a message box, hidden until the box opens; null when
// the picture is missing.
CCSprite* addPopupPicture(TvkLayerBase& layer, CCNode* parent) {
    // Stretched 1.2 across and 1.5 down. At z 3 it is drawn above the screen's rows at z 1 and
    // below the message (z 4) and the box's menu (z 5).
    CCSprite* picture = createSpriteForAspect(kPopupPicture);
    if (picture == nullptr) return nullptr;
    picture->setScaleX(1.2f);
    picture->setScaleY(1.5f);
    picture->setPosition(layer.designPoint(512, kDesignHeight - 344));
    picture->setVisible(false);
    parent->addChild(picture, 3);
    return picture;
}

// A menu on `parent` that takes touches only through the layer (when it is
// the layer's menu).
BriskoCCMenu* addMenu(CCNode* parent, int z) {
    BriskoCCMenu* menu = BriskoCCMenu::create(false, nullptr);
    menu->setTouchEnabled(false);
    // At the origin, so an item's design point is also its place on `parent`.
    menu->setPosition(CCPoint(0, 0));
    parent->addChild(menu, z);
    return menu;
}

// Becomes the layer's menu. buildMessageBox later records the layer's menu as the screen's menu,
// so this call must come first.
BriskoCCMenu* addScreenMenu(KorvathCCLayerBase& layer, CCNode* parent) {
    BriskoCCMenu* menu = addMenu(parent, 1);
    layer.setMenu(menu);
    return menu;
}

// A label button (the text of `key`, empty without one, on `image`) centred at (x, y from the
// top) in `boxes`, in the layer's current font. `boxes` is never the layer's
// menu, so no touch and no cursor stops on the box.
KorvathMenuItemLabelButton* addLabelBox(TvkLayerBase& layer, CCMenu* boxes, const char* image,
                                        const char* key, float x, float y) {
    // createLabelButton adds to the layer's current menu. For that reason `boxes` is made current
    // only for this one call, and the screen's menu is then put back so it keeps the touches and
    // the cursor.
    CCMenu* screenMenu = layer.menu();
    layer.setMenu(boxes);
    KorvathMenuItemLabelButton* box =
        layer.createLabelButton(image, key, CCPoint(x, kDesignHeight - y), layer.fontName().c_str(),
                                static_cast<float>(layer.fontSize()));
    layer.setMenu(screenMenu);
    return box;
}

// The text of a failure: the message's words, the reason's words after
// them, `middle` (may be empty) and the library's own text, in brackets on a
// line of its own.
std::string failureText(const char* key, const char* reasonKey, const std::string& middle,
                        const std::string& detail) {
    shell::StringsLoader& strings = shell::StringsLoader::instance();
    // A null key starts from empty text. Example: message words "A", reason "B", middle " : X",
    // detail "d" give "A B : X" followed by "(d)" on a new line.
    std::string out = key != nullptr ? strings.getString(key) : std::string();
    if (reasonKey != nullptr) out += " " + strings.getString(reasonKey);
    out += middle;
    if (!detail.empty()) out += "\n(" + detail + ")";
    return out;
}

// Builds the message box, hidden, on `background`: the picture, the message
// and the OK entry `okEntry` in the box's own menu above the screen's.
bool buildMessageBox(TvkLayerBase& layer, CCNode* background, OnlineMessageBox& box, int okEntry,
                     SEL_MenuHandler onOk) {
    // Must be the screen's own menu at this point: showMessageBox hands it back to the layer when
    // the box closes.
    box.screenMenu = layer.menu();
    box.picture = addPopupPicture(layer, background);
    // Starts empty at z 4, above the picture. The font size it was created with is kept and passed
    // to fitMessageText on every opening.
    box.message = addTextLabel(layer, background, "", 512, 336, 4);
    if (box.message != nullptr) box.fontSize = box.message->getFontSize();
    box.menu = addMenu(background, 5);
    // OK is created while the box's menu is current, so OK lands in that menu and not in the
    // screen's.
    layer.setMenu(box.menu);
    box.ok =
        addButton(layer, {okEntry, onOk, "menus/tarvek_popup_btn_left.png", "ok_button", 512, 383});
    layer.setMenu(box.screenMenu);
    // Only a missing OK fails the build. A missing picture or message still succeeds, and
    // showMessageBox checks those two for null.
    return box.ok != nullptr;
}

// Opens or closes the box. While it is open its menu takes the touches, and
// the screen's menu (disabled) and background are drawn at opacity 50.
void showMessageBox(TvkLayerBase& layer, CCNode* background, OnlineMessageBox& box, bool visible,
                    const std::string* message) {
    // Picture and message are optional and skipped when null.
    if (box.picture) box.picture->setVisible(visible);
    if (box.message) {
        box.message->setVisible(visible);
        if (visible && message != nullptr) {
            box.message->setString(message->c_str());
            // The library's words may make it long: wrapped in the box,
            // above OK.
            if (box.picture != nullptr && box.ok != nullptr)
                fitMessageText(box.message, box.picture->boundingBox(), box.ok->boundingBox(),
                               layer.designPoint(512, kDesignHeight - 336), box.fontSize);
        }
    }
    // OK and the screen's menu are used without a check, so buildMessageBox must have returned
    // true before this runs.
    box.ok->setEnabled(visible);
    box.ok->setVisible(visible);
    // 50 while the box is open, full 255 once it closes.
    const GLubyte opacity = visible ? 50 : 255;
    box.screenMenu->setEnabled(!visible);
    box.screenMenu->setOpacity(opacity);
    // The background is dimmed only when it supports opacity; otherwise only the menu is dimmed.
    if (auto* picture = dynamic_cast<CCRGBAProtocol*>(background)) picture->setOpacity(opacity);
    // The layer's cursor and touches follow its menu: OK while open, the screen's entries after
    // closing.
    layer.setMenu(visible ? box.menu : box.screenMenu);
}

// Opens or closes a screen's message box and moves cursor 0: onto the box's
// OK (`okEntry`) when it opens, keeping the entry it left in `savedEntry`;
// when it closes, `restore` (may be null) puts the screen back and says
// which entry to highlight, given the saved one (-1: none). `shown` follows
// the box.
void toggleMessageBox(TvkLayerBase& layer, CCNode* background, OnlineMessageBox& box, bool visible,
                      const std::string* message, int okEntry, bool& shown, int& savedEntry,
                      const std::function<int(int saved)>& restore = nullptr) {
    // Runs first, so the layer's menu is already the box's menu when OK is highlighted.
    showMessageBox(layer, background, box, visible, message);
    // `shown` guards against repeats. Example: cursor on 5, box opens, savedEntry 5; a second
    // opening only replaces the text and keeps 5; closing then restores from 5. Closing a box that
    // is already closed restores nothing.
    if (visible && !shown) {
        savedEntry = layer.cursorEntry(0);
        shown = true;
        layer.highlightItem(okEntry, 0, false);
    } else if (!visible && shown) {
        shown = false;
        // Without `restore` the saved entry is used as it is; -1 leaves nothing highlighted.
        const int entry = restore ? restore(savedEntry) : savedEntry;
        if (entry >= 0) layer.highlightItem(entry, 0, false);
    }
}

}  // namespace

// Builds a new link by value on every call. A factory set at any time is therefore used from the
// next call on.
OnlineLink onlineLink() {
    return linkFactory() ? linkFactory()() : clientLink();
}

// Passing an empty function brings back the client link.
void setOnlineLinkFactory(std::function<OnlineLink()> factory) {
    linkFactory() = std::move(factory);
}

namespace {

// Makes `delegate` the client's current delegate (null: none).
void setClientDelegate(online::ZentraDelegate* delegate) {
    // A link without a setDelegate function leaves the delegate as it was.
    OnlineLink link = onlineLink();
    if (link.setDelegate) link.setDelegate(delegate);
}

}  // namespace

// --- Online mode select ---

std::function<CCLayer*()> TarvekDoravev_MultiplayerSelect::createPrivateLobby;

// Three entries: private, public and back. The cursor wraps: Private's up leads to Back, Public's
// down leads to Back, and Back leads up to Public and down to Private.
bool TarvekDoravev_MultiplayerSelect::init() {
    if (!initWithBackground("bg_multi_select.png", CCSize(kDesignWidth, kDesignHeight),
                            "online_mode_title", CCPoint(715, 709)))
        return false;
    layoutTitleLabel();
    setItems(items_, 3);
    addScreenMenu(*this, background_);
    setFont(getFontName(), 16);
    const ButtonSpec buttons[] = {
        {kEntryPrivate, menu_selector(TarvekDoravev_MultiplayerSelect::onPrivate), "btn_select",
         "private_game", 521, 282, kEntryBack, kEntryPublic},
        {kEntryPublic, menu_selector(TarvekDoravev_MultiplayerSelect::onPublic), "btn_select",
         "public_game", 521, 460, kEntryPrivate, kEntryBack},
    };
    Tvk_MenuItem* made[2] = {};
    if (!addButtons(*this, buttons, made)) return false;
    // Both buttons get the same pressed picture and their entry's colours.
    for (int i = 0; i < 2; ++i) {
        made[i]->setPressedImage(createSpriteForAspect("menus/btn_select_valid.png"));
        applyItemColors(buttons[i].entry);
    }
    if (addBackEntry(*this, kEntryBack, menu_selector(TarvekDoravev_MultiplayerSelect::back),
                     kEntryPublic, kEntryPrivate) == nullptr)
        return false;
    // The cursor starts on Private.
    highlightItem(kEntryPrivate, 0, false);
    return true;
}

void TarvekDoravev_MultiplayerSelect::onEnterTransitionDidFinish() {
    TvkLayerBase::onEnterTransitionDidFinish();
    // The entry a player left on is kept; Private is highlighted again only when no entry has the
    // cursor.
    if (cursorEntry(0) < 0) highlightItem(kEntryPrivate, 0, false);
}

void TarvekDoravev_MultiplayerSelect::onPrivate(CCObject*) {
    // Filled by registerOnlineScreens. While it is empty the press is only logged: no sound, and
    // input stays on.
    if (!createPrivateLobby) {
        menuLog("online mode select: the private lobby screen is not available");
        return;
    }
    MenuServices::instance().playEffect(kSelectSound);
    // Input is off during the transition so a second press cannot push again. It comes back on
    // only when the push fails.
    setInputEnabled(false);
    settings_->setBoolForKey("isMultiplayer", true);
    if (!pushScene(sceneHolding(createPrivateLobby()), 0.1f)) setInputEnabled(true);
}

void TarvekDoravev_MultiplayerSelect::onPublic(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    setInputEnabled(false);
    // The party room reads LobbyName and isPrivateLobby through partySettings, so both are written
    // before the lobby scene is pushed. The default name comes from the signed-in user's name.
    settings_->setStringForKey("LobbyName", defaultLobbyName(onlineLink().userName()).c_str());
    settings_->setBoolForKey("isPrivateLobby", false);
    if (!pushSceneWithId(kSceneMultiplayerLobby, 0.1f)) setInputEnabled(true);
}

// --- Leaderboard ---

bool TarvekDoravev_Leaderboard::init() {
    // Builds seven entries: three difficulty tabs, friends, two page arrows and back.
    if (!initWithBackground("bg_leaderboard.png", CCSize(kDesignWidth, kDesignHeight),
                            "leaderboard_button", CCPoint(715, 709)))
        return false;
    layoutTitleLabel();
    // The presenter gets the stored difficulty, and the presenter's difficulty() plus one is
    // written back to the key (here and in onTab).
    const int game = settings_->getIntegerForKey("tarvektrilogy_gameTag", 0);
    presenter_ = std::make_unique<LeaderboardPresenter>(
        game, settings_->getIntegerForKey("difficulty", 2),
        [](int index) { return SteamManager::instance().leaderboardHandle(index); });
    setItems(items_, 7);
    addScreenMenu(*this, background_);

    setFont(getFontName(), 12);
    addLabel(*this, background_, "difficulty_level", 512, 126);
    const SEL_MenuHandler tab = menu_selector(TarvekDoravev_Leaderboard::onTab);
    const char* tabImage = "menus/btn_difficulty.png";
    // The tabs cycle left and right; the arrows (480 from the bottom) lead
    // to each other.
    const ButtonSpec buttons[] = {
        {0, tab, tabImage, "easy", 262, 167, kEntryBack, kEntryFriends, 2, 1},
        {1, tab, tabImage, "medium", 508.5f, 167, kEntryBack, kEntryFriends, 0, 2},
        {2, tab, tabImage, "hard", 755, 167, kEntryBack, kEntryFriends, 1, 0},
        // Its caption ("... : on" or "off") is filled in by show().
        {kEntryFriends, menu_selector(TarvekDoravev_Leaderboard::onFriends),
         "menus/btn_friends.png", "leaderboard_friends_only", 512, 236, 1, kEntryPrevious},
        {kEntryPrevious, menu_selector(TarvekDoravev_Leaderboard::previousArrow),
         "menus/left_arrow_lb.png", nullptr, 45, kDesignHeight - 480, kEntryFriends, kEntryBack,
         kEntryNext, kEntryNext},
        {kEntryNext, menu_selector(TarvekDoravev_Leaderboard::nextArrow),
         "menus/right_arrow_lb.png", nullptr, 979, kDesignHeight - 480, kEntryFriends, kEntryBack,
         kEntryPrevious, kEntryPrevious},
    };
    Tvk_MenuItem* made[6] = {};
    if (!addButtons(*this, buttons, made)) return false;
    // Each tab's tag is its index, which onTab reads back as the difficulty to select.
    for (int i = 0; i < 3; ++i) {
        tabs_[i] = made[i];
        tabs_[i]->setTag(i);
        // The highlighted picture under the caption, as the normal one.
        CCSprite* selected = createSpriteForAspect("menus/btn_difficulty_roll.png");
        tabs_[i]->setSelectedImage(selected);
        // Moved to z -1 under its parent, so the highlighted picture is drawn beneath the caption.
        if (selected != nullptr && selected->getParent() != nullptr)
            selected->getParent()->reorderChild(selected, -1);
    }
    friendsButton_ = made[3];
    for (int i = 0; i < 2; ++i) {
        arrows_[i] = made[4 + i];
        // Both arrows are drawn at three quarters size.
        arrows_[i]->setScale(0.75f);
    }
    // Back's up leads to friends and its down leads to the first tab.
    if (addBackEntry(*this, kEntryBack, menu_selector(TarvekDoravev_Leaderboard::back),
                     kEntryFriends, 0) == nullptr)
        return false;

    const char* headers[] = {"leaderboard_rank_label", "leaderboard_player_label",
                             "leaderboard_score_label"};
    // Three columns. Rows are 44 units apart from y 342, so the seventh row sits at 342 + 6 × 44 =
    // 606.
    const float columnX[] = {158, 476, 826};
    const float headerWidth[] = {140, 488, 206};
    for (int c = 0; c < 3; ++c) {
        // Each header is shrunk into its column's box.
        headers_[c] =
            createAutoResizeLabel(headers[c], designPoint(columnX[c], kDesignHeight - 288),
                                  CCSize(headerWidth[c] * designScaleX_, 35 * designScaleY_));
        if (headers_[c]) background_->addChild(headers_[c], 1);
        for (int r = 0; r < 7; ++r)
            rows_[r][c] = addTextLabel(*this, background_, "_", columnX[c], 342 + 44.0f * r);
    }
    pageLabel_ = addTextLabel(*this, background_, "0/0", 911.5f, 251.5f);
    // The two boxes are label buttons on the popup picture, in a menu of
    // their own above the rows; they take no touches and no cursor.
    CCMenu* boxes = addMenu(background_, 3);
    loadingBox_ = addLabelBox(*this, boxes, kPopupPicture, "loading", 512, 384);
    failBox_ = addLabelBox(*this, boxes, kPopupPicture, "leaderboard_fail_label", 512, 384);
    // The failure box starts hidden; show() decides which box is visible from then on.
    failBox_->setVisible(false);
    highlightItem(kEntryBack, 0, false);
    // Started before the first show(), so that view already reports the download.
    presenter_->start();
    show();
    // The presenter's difficulty is saved, as its index plus one, as soon as the screen is built.
    settings_->setIntegerForKey("difficulty", presenter_->difficulty() + 1);
    settings_->flush();
    return true;
}

void TarvekDoravev_Leaderboard::show() {
    // One snapshot of the presenter's state per call; everything below reads from it.
    const LeaderboardPresenter::View view = presenter_->view();
    // A download started by paging is shown as loading here; the frame that
    // sees it end shows its rows.
    shownLoading_ = view.loading;
    // Tabs and friends take no presses while a download runs or has failed.
    const bool ready = !view.loading && !view.failed;
    for (Tvk_MenuItem* tab : tabs_) tab->setEnabled(ready);
    friendsButton_->setEnabled(ready);
    const std::string friendsText =
        text("leaderboard_friends_only") + ": " + text(presenter_->friendsOnly() ? "on" : "off");
    if (CCLabelTTF* caption = friendsButton_->captionLabel())
        caption->setString(friendsText.c_str());
    // The loading box also serves as the no-friends notice, with other text.
    loadingBox_->setVisible(view.loading || view.noFriends);
    loadingBox_->setString(text(view.noFriends ? "leaderboard_no_friends" : "loading").c_str());
    failBox_->setVisible(view.failed);
    // The tab of the difficulty shown has a dark red caption. Only the
    // caption: the engine multiplies an item's colour into its children, so
    // a dark red item would leave its caption dark red on dark red. Under
    // the cursor a tab keeps the highlight colour; its own shows when the
    // cursor leaves.
    for (int i = 0; i < 3; ++i) {
        const ccColor3B color =
            i == presenter_->difficulty() ? kPressedColor : ccColor3B{255, 255, 255};
        tabs_[i]->setNormalLabelColor(color);
        if (CCLabelTTF* caption = tabs_[i]->captionLabel())
            caption->setColor(tabs_[i]->isSelected() ? tabs_[i]->getSelectedLabelColor() : color);
    }
    // While loading or failed, the rows, arrows and page text keep the last page they showed.
    if (!ready) return;
    for (int r = 0; r < 7; ++r) {
        const LeaderboardPresenter::Row& row = view.rows[r];
        const std::string* texts[] = {&row.rank, &row.player, &row.score};
        for (int c = 0; c < 3; ++c) {
            if (rows_[r][c] == nullptr) continue;
            rows_[r][c]->setString(texts[c]->c_str());
            // The player's own row is drawn in the highlight colour; every other row is white.
            rows_[r][c]->setColor(row.own ? kHighlightColor : ccColor3B{255, 255, 255});
        }
    }
    arrows_[0]->setVisible(view.previousArrow);
    arrows_[0]->setEnabled(view.previousArrow);
    arrows_[1]->setVisible(view.nextArrow);
    arrows_[1]->setEnabled(view.nextArrow);
    if (pageLabel_) pageLabel_->setString(view.pageText.c_str());
}

void TarvekDoravev_Leaderboard::visit() {
    TvkLayerBase::visit();
    // Null when init stopped before creating the presenter.
    if (presenter_ == nullptr) return;
    // Downloads finish through the store's callbacks run by the layer.
    if (shownLoading_ != presenter_->loading() || presenter_->loading()) show();
}

// The tab's tag is the difficulty. A false answer from selectDifficulty leaves everything as it
// is: no sound and nothing saved.
void TarvekDoravev_Leaderboard::onTab(CCObject* sender) {
    auto* item = dynamic_cast<CCNode*>(sender);
    if (item == nullptr || !presenter_->selectDifficulty(item->getTag())) return;
    MenuServices::instance().playEffect(kSelectSound);
    settings_->setIntegerForKey("difficulty", presenter_->difficulty() + 1);
    settings_->flush();
    show();
}

// The sound plays even when the presenter refuses the toggle.
void TarvekDoravev_Leaderboard::onFriends(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    if (!presenter_->toggleFriends()) return;
    show();
    highlightItem(kEntryFriends, 0, false);
}

void TarvekDoravev_Leaderboard::onPreviousPage() {
    // A refused page turn changes nothing. A page turn that is taken keeps the cursor on the arrow
    // that was used.
    if (!presenter_->previousPage()) return;
    highlightItem(kEntryPrevious, 0, false);
    show();
}

void TarvekDoravev_Leaderboard::onNextPage() {
    if (!presenter_->nextPage()) return;
    highlightItem(kEntryNext, 0, false);
    show();
}

// Downloads are cancelled before the base class leaves the screen.
void TarvekDoravev_Leaderboard::onBack() {
    settings_->setBoolForKey("isFirstLaunch", false);
    presenter_->cancelDownloads();
    TvkLayerBase::onBack();
}

// Gives the text a row cell shows; an out-of-range cell or a missing label gives an empty string.
std::string TarvekDoravev_Leaderboard::rowText(int row, int column) const {
    if (row < 0 || row >= 7 || column < 0 || column >= 3 || rows_[row][column] == nullptr)
        return {};
    return rows_[row][column]->getString();
}

bool TarvekDoravev_Leaderboard::failureShown() const {
    return failBox_ != nullptr && failBox_->isVisible();
}

void TarvekDoravev_Leaderboard::onItemHighlighted(int entry, int cursor, bool playSound) {
    TvkLayerBase::onItemHighlighted(entry, cursor, playSound);
    // The highlighted entry is set to full opacity after the base class has done its part.
    if (validEntry(entry) && entries_[entry].menuItem != nullptr)
        entries_[entry].menuItem->setOpacity(255);
}

std::string TarvekDoravev_Leaderboard::pageText() const {
    return pageLabel_ != nullptr ? pageLabel_->getString() : std::string();
}

// --- Party room ---

namespace {

// Read once, when the screen's constructor builds its presenter. Earlier screens must have written
// these keys before the party room is created. Unset keys default to arcade on, stage 0 and
// difficulty 1.
PartyLobbySettings partySettings() {
    shell::ISettingsStore& settings = shell::settingsStore();
    PartyLobbySettings out;
    out.game = settings.getIntegerForKey("tarvektrilogy_gameTag", 0);
    out.arcade = settings.getBoolForKey("isArcadeMode", true);
    out.privateLobby = settings.getBoolForKey("isPrivateLobby", false);
    out.stage = settings.getIntegerForKey("stage", 0);
    out.difficulty = settings.getIntegerForKey("difficulty", 1);
    out.lobbyName = settings.getStringForKey("LobbyName", "");
    out.inviteFriend = settings.getBoolForKey("hasInviteFriend", false);
    return out;
}

const ccColor3B kDimColor{96, 96, 96};
const ccColor3B kGrey{192, 192, 192};

}  // namespace

TarvekDoravev_MultiplayerParty::TarvekDoravev_MultiplayerParty()
    : presenter_(onlineLink(), partySettings()) {}

bool TarvekDoravev_MultiplayerParty::init() {
    if (!initWithBackground("bg_multi.png", CCSize(kDesignWidth, kDesignHeight), "multiplayer",
                            CCPoint(715, 709)))
        return false;
    layoutTitleLabel();
    // The presenter becomes the delegate here and again on every entry, so it hears the client
    // even before the screen is shown.
    setClientDelegate(&presenter_);
    settings_->setBoolForKey("multiLocal", false);
    setItems(items_, 3);
    addScreenMenu(*this, background_);
    if (addBackEntry(*this, kEntryBack, menu_selector(TarvekDoravev_MultiplayerParty::back),
                     kEntryStart, kEntryStart) == nullptr)
        return false;
    // The start button stays hidden, disabled and grey until the presenter reports a written lobby
    // name or players.
    startButton_ = addButton(
        *this, {kEntryStart, menu_selector(TarvekDoravev_MultiplayerParty::startOnlineGame),
                "menus/btn_start.png", "multiplayer_start", 512, 560, kEntryBack, kEntryBack});
    if (startButton_ == nullptr) return false;
    startButton_->setVisible(false);
    startButton_->setEnabled(false);
    startButton_->setColor(kGrey);

    status_ = addLabel(*this, background_, "waiting_lobby", 512, 219);
    const float columnX[] = {304, 721};
    for (int i = 0; i < 2; ++i) {
        // 64 bytes; a longer caption is cut by snprintf. Example: words "Player" give "Player 1 "
        // for the first column.
        char caption[64];
        std::snprintf(caption, sizeof caption, "%s %d ", text("leaderboard_player_label").c_str(),
                      i + 1);
        // The caption is shrunk into its box.
        captions_[i] =
            createAutoResizeTextLabel(caption, designPoint(columnX[i], kDesignHeight - 322),
                                      CCSize(372 * designScaleX_, 46 * designScaleY_));
        if (captions_[i]) background_->addChild(captions_[i], 1);
        // Both names start as the dim waiting text.
        names_[i] = addLabel(*this, background_, "waiting_player", columnX[i], 381);
        if (names_[i]) names_[i]->setColor(kDimColor);
    }
    launchingPicture_ = createSpriteForAspect("menus/slide_waiting.png");
    if (launchingPicture_) {
        launchingPicture_->setOpacity(190);
        launchingPicture_->setPosition(designPoint(512, kDesignHeight - 484));
        launchingPicture_->setVisible(false);
        background_->addChild(launchingPicture_, 1);
    }
    launching_ = addLabel(*this, background_, "waiting_launching_party", 512, 484);
    if (launching_) launching_->setVisible(false);
    // begin's answer picks the settings flags: true means this player hosts and a lobby is being
    // created; false means the player came in from a lobby.
    if (presenter_.begin()) {
        settings_->setBoolForKey("isHostParty", true);
        if (status_) status_->setString(text("creating_lobby").c_str());
    } else {
        settings_->setBoolForKey("isHostParty", false);
        settings_->setBoolForKey("isCameFromLobby", true);
    }
    if (!buildMessageBox(*this, background_, box_, kEntryOk,
                         menu_selector(TarvekDoravev_MultiplayerParty::onMessageOk)))
        return false;
    // Also sets whether start and back can be used, through showMessage.
    showMessage(false, nullptr);
    return true;
}

void TarvekDoravev_MultiplayerParty::onEnterTransitionDidFinish() {
    // Cleared before Back is highlighted, so the next opening of the box saves a fresh entry.
    popupShown_ = false;
    setClientDelegate(&presenter_);
    TvkLayerBase::onEnterTransitionDidFinish();
    highlightItem(kEntryBack, 0, false);
}

void TarvekDoravev_MultiplayerParty::onExit() {
    // The delegate and the emulator handler are cleared before the base exit, so client and
    // emulator callbacks stop reaching this layer once it leaves.
    setClientDelegate(nullptr);
    emu::clearCurrentEmulatorHandler(this);
    TvkLayerBase::onExit();
}

void TarvekDoravev_MultiplayerParty::visit() {
    TvkLayerBase::visit();
    // Taken once per frame; each part of the pass is handled in the order below.
    const PartyRoomPresenter::FramePass pass = presenter_.pass();
    // With the lobby's name written, the start button appears, grey and disabled until players
    // allow a start.
    if (pass.nameWritten) {
        startButton_->setVisible(true);
        startButton_->setColor(kGrey);
        startButton_->setEnabled(false);
        for (CCLabelTTF* name : names_)
            if (name) name->setColor(kDimColor);
        highlightItem(kEntryBack, 0, false);
    }
    if (pass.messageKey != nullptr) {
        const std::string message = failureText(pass.messageKey, pass.reasonKey, "", pass.detail);
        showMessage(true, &message);
    }
    if (pass.playersChanged) refreshPlayers();
    // Fitted to 400 design units. The measuring lambda sets the label to each candidate, and the
    // final string is set after fitting.
    if (pass.lobbyNameChanged && status_) {
        status_->setString(shortenToWidth(presenter_.lobbyName(), 400 * designScaleX_,
                                          [this](const std::string& shown) {
                                              status_->setString(shown.c_str());
                                              return status_->getContentSize().width;
                                          })
                               .c_str());
    }
    // A start the presenter asks for goes through the same path as pressing the button.
    if (pass.startGame) startOnlineGame();
}

void TarvekDoravev_MultiplayerParty::refreshPlayers() {
    const PartyRoomPresenter::Players players = presenter_.players();
    // A false startVisible leaves the button as it was; it does not hide it.
    if (players.startVisible) {
        startButton_->setVisible(true);
        startButton_->setEnabled(players.startEnabled);
        startButton_->setColor(players.startEnabled ? normalTextColor_ : kGrey);
    }
    if (launchingPicture_) launchingPicture_->setVisible(players.launchingVisible);
    if (launching_) launching_->setVisible(players.launchingVisible);
    for (int i = 0; i < 2; ++i) {
        CCLabelTTF* label = names_[i];
        if (label == nullptr) continue;
        // Names are shown only for members within the count. Example: memberCount 1 shows column
        // 0's name and leaves column 1 on the dim waiting text.
        if (i < players.memberCount && !players.names[i].empty()) {
            label->setColor(ccColor3B{255, 255, 255});
            // Names are fitted to 150 design units, measured as the status line is.
            label->setString(shortenToWidth(players.names[i], 150 * designScaleX_,
                                            [label](const std::string& shown) {
                                                label->setString(shown.c_str());
                                                return label->getContentSize().width;
                                            })
                                 .c_str());
        } else {
            label->setString(text("waiting_player").c_str());
            label->setColor(kDimColor);
        }
    }
}

// Sound and disabled input come first, whatever the presenter answers. The callback receives the
// Start the presenter settles on.
void TarvekDoravev_MultiplayerParty::startOnlineGame(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    setInputEnabled(false);
    const PartyRoomPresenter::Start start =
        presenter_.startOnlineGame([](const PartyRoomPresenter::Start& s) {
            emu::OnlineServices& services = emu::OnlineServices::instance();
            // Each emulator service is optional and skipped when absent.
            if (emu::PeerLink* link = services.peerLink) link->remoteId.store(s.remoteId);
            // The lobby's owner plays as player 1, the guest as player 2.
            if (services.netplay != nullptr)
                services.netplay->setRequestedPlayerNumber(s.localPlayer);
        });
    if (ScreenHooks::instance().stopAllAudio) ScreenHooks::instance().stopAllAudio();
    // The layer becomes the emulator's handler only when the start was posted; from then on
    // onConnect and onEmulatorExit can reach it.
    if (start.startPosted) emu::setCurrentEmulatorHandler(this);
}

void TarvekDoravev_MultiplayerParty::showMessage(bool visible, const std::string* message) {
    // Start can be used only with the box closed, the button shown and the presenter allowing it.
    items_[kEntryStart].menuItem->setEnabled(!visible && startButton_->isVisible() &&
                                             presenter_.players().startEnabled);
    items_[kEntryBack].menuItem->setEnabled(!visible);
    // No restore function: closing the box goes back to the saved entry unchanged.
    toggleMessageBox(*this, background_, box_, visible, message, kEntryOk, popupShown_,
                     savedEntry_);
}

void TarvekDoravev_MultiplayerParty::onMessageOk(CCObject*) {
    // A session begun before the failure is closed with its peer link, on the
    // emulator thread.
    if (emu::NetplayHost* netplay = emu::OnlineServices::instance().netplay;
        netplay != nullptr && netplay->hasSession()) {
        if (OnlineLink link = onlineLink(); link.post)
            link.post(std::make_unique<emu::EmulatorNetplayQuitCmd>(false));
    }
    settings_->setBoolForKey("isFirstLaunch", true);
    onBack();
}

// While the box is open, the back key acts as OK.
void TarvekDoravev_MultiplayerParty::keyBackClicked() {
    if (popupShown_)
        onMessageOk();
    else
        onBack();
}

void TarvekDoravev_MultiplayerParty::onBack() {
    // When the presenter's leave reports true, the start button is hidden and greyed.
    if (presenter_.leave()) {
        startButton_->setVisible(false);
        startButton_->setColor(kGrey);
    }
    settings_->setBoolForKey("isFirstLaunch", false);
    setClientDelegate(nullptr);
    TvkLayerBase::onBack();
}

void TarvekDoravev_MultiplayerParty::onEmulatorExit() {
    // Repeated exits schedule only one move. The zero delay runs it on a later frame, outside the
    // caller's stack.
    if (exitScheduled_) return;
    exitScheduled_ = true;
    scheduleOnce(schedule_selector(TarvekDoravev_MultiplayerParty::exitToMainMenu), 0);
}

void TarvekDoravev_MultiplayerParty::exitToMainMenu(float) {
    setClientDelegate(nullptr);
    settings_->setBoolForKey("isFirstLaunch", false);
    replaceSceneWithId(kSceneMainMenu);
}

void TarvekDoravev_MultiplayerParty::onConnect(const char*, int localPlayerNumber) {
    // Only the first connect counts. Any number other than 1 becomes 2: 1 gives 1, while 0 or 3
    // give 2.
    if (connectedPlayer_ != 0) return;
    connectedPlayer_ = localPlayerNumber == 1 ? 1 : 2;
    // The game starts from the scheduler, not inside the connect callback.
    scheduleOnce(schedule_selector(TarvekDoravev_MultiplayerParty::startConnectedGame), 0);
}

void TarvekDoravev_MultiplayerParty::startConnectedGame(float) {
    // The result of onConnect is turned into the first-player flag, and the delegate is dropped
    // before the game starts.
    const bool first = connectedPlayer_ == 1;
    settings_->setBoolForKey("isFirstPlayer", first);
    setClientDelegate(nullptr);
    startGame(first);
}

std::string TarvekDoravev_MultiplayerParty::statusText() const {
    return status_ ? status_->getString() : std::string();
}

std::string TarvekDoravev_MultiplayerParty::playerText(int column) const {
    // Empty for a column outside 0 to 1 or a missing label.
    return column >= 0 && column < 2 && names_[column] ? names_[column]->getString()
                                                       : std::string();
}

// --- Lobby browser ---

TarvekDoravev_MultiplayerLobby::TarvekDoravev_MultiplayerLobby() : presenter_(onlineLink()) {}

// Fourteen entries: seven lobby rows, then the page arrows, refresh, join, create, back and the
// box's OK.
bool TarvekDoravev_MultiplayerLobby::init() {
    if (!initWithBackground("bg_matchmaking.png", CCSize(kDesignWidth, kDesignHeight),
                            "lobby_title", CCPoint(715, 709)))
        return false;
    layoutTitleLabel();
    setItems(items_, 14);
    addScreenMenu(*this, background_);
    setFont(getFontName(), 12);
    const char* headers[] = {"lobby_party", "lobby_mode", "lobby_stage", "lobby_difficulty",
                             "lobby_game"};
    const float headerX[] = {233, 422, 552, 698, 844};
    // Headers are centred at headerX; row labels sit at labelX inside each row button.
    const float labelX[] = {20, 316, 446, 590, 736};
    // Headers and row labels are shrunk into their column's box.
    const float columnWidth[] = {242, 130, 127, 158, 127};
    // Column width times the design scale, 33 units tall.
    const auto box = [this, &columnWidth](int c) {
        return CCSize(columnWidth[c] * designScaleX_, 33 * designScaleY_);
    };
    for (int c = 0; c < 5; ++c) {
        headers_[c] = createAutoResizeLabel(
            headers[c], designPoint(headerX[c], kDesignHeight - 162.5f), box(c));
        if (headers_[c]) background_->addChild(headers_[c], 1);
    }
    ButtonSpec rows[7] = {};
    // Rows run from y 215 (row 0) to 479 (row 6). Row 0's up leads to Back, row 6's down leads to
    // Refresh, and every row leads left and right to the arrows.
    for (int r = 0; r < 7; ++r)
        rows[r] = {r,
                   menu_selector(TarvekDoravev_MultiplayerLobby::onRow),
                   "btn_match",
                   nullptr,
                   510,
                   215 + 44.0f * r,
                   r == 0 ? kEntryBack : r - 1,
                   r == 6 ? kEntryRefresh : r + 1,
                   kEntryPrevious,
                   kEntryNext};
    if (!addButtons(*this, rows, rowButtons_)) return false;
    for (int r = 0; r < 7; ++r) {
        // The tag is the row index that onRow reads back.
        rowButtons_[r]->setTag(r);
        for (int c = 0; c < 5; ++c) {
            // Children of the row button, so the point is in the button's own space.
            rowLabels_[r][c] = createAutoResizeTextLabel("", designPoint(labelX[c], 20), box(c));
            if (rowLabels_[r][c] == nullptr) continue;
            // The name reads from x 20; the other columns are centred.
            if (c == 0) rowLabels_[r][c]->setAnchorPoint(CCPoint(0, 0.5f));
            rowButtons_[r]->addChild(rowLabels_[r][c], 2);
        }
    }
    // Right of refresh and above create: clear of the seventh row (down to
    // y 499) and of both buttons.
    pageBox_ = addLabelBox(*this, addMenu(background_, 1), "menus/box_page.png", nullptr, 800, 534);
    // A missing page box fails init, since showPage writes to it without a check.
    if (pageBox_ == nullptr) return false;
    pageBox_->setString("0/0");
    const ButtonSpec buttons[] = {
        {kEntryPrevious, menu_selector(TarvekDoravev_MultiplayerLobby::onPreviousPage),
         "menus/left_arrow_lb.png", nullptr, 76.5f, 163.5f, -1, -1, -1, 0},
        {kEntryNext, menu_selector(TarvekDoravev_MultiplayerLobby::onNextPage),
         "menus/right_arrow_lb.png", nullptr, 946.5f, 163.5f, -1, -1, kEntryRefresh, -1},
        {kEntryRefresh, menu_selector(TarvekDoravev_MultiplayerLobby::onRefresh), "btn_refresh",
         "lobby_refresh", 512, 534, 6, kEntryCreate},
        {kEntryJoin, menu_selector(TarvekDoravev_MultiplayerLobby::onJoin), "menus/btn_join.png",
         "lobby_join", 210, 607, kEntryRefresh, kEntryBack, kEntryCreate, kEntryCreate},
        {kEntryCreate, menu_selector(TarvekDoravev_MultiplayerLobby::onCreate),
         "menus/btn_create.png", "lobby_create", 813, 607, kEntryRefresh, kEntryBack, kEntryJoin,
         kEntryJoin},
    };
    Tvk_MenuItem* made[5] = {};
    if (!addButtons(*this, buttons, made)) return false;
    arrows_[0] = made[0];
    arrows_[1] = made[1];
    // Join's enabled state follows the selection through selectRow.
    joinButton_ = made[3];
    // Join reads from its right edge, create from its left edge, inside the
    // buttons as on the private lobby screen.
    anchorCaptionInside(joinButton_, 1, 5 * designScaleX_);
    anchorCaptionInside(made[4], 0, 5 * designScaleX_);
    // Back's up leads to Create and its down leads to row 0; selectRow later changes the up link.
    if (addBackEntry(*this, kEntryBack, menu_selector(TarvekDoravev_MultiplayerLobby::back),
                     kEntryCreate, 0) == nullptr)
        return false;
    if (!buildMessageBox(*this, background_, box_, kEntryOk,
                         menu_selector(TarvekDoravev_MultiplayerLobby::onMessageOk)))
        return false;
    showMessage(false, nullptr);
    // Shows the empty first page before any list has arrived.
    showPage();
    return true;
}

void TarvekDoravev_MultiplayerLobby::onEnterTransitionDidFinish() {
    // On each entry: no row selected, any open box closed, controls on, and then rows and Join off
    // until a list arrives. The presenter is the delegate before it asks for the list, so the
    // answer reaches it.
    presenter_.selectRow(-1);
    if (popupShown_) showMessage(false, nullptr);
    setControlsEnabled(true);
    for (Tvk_MenuItem* row : rowButtons_) row->setEnabled(false);
    joinButton_->setEnabled(false);
    setClientDelegate(&presenter_);
    presenter_.enter();
    presenter_.requestList();
    // The automatic refresh counts from this entry.
    restartRefreshTimer();
    // Starts the per-frame update() that reads the presenter's flags.
    scheduleUpdate();
    TvkLayerBase::onEnterTransitionDidFinish();
    highlightItem(kEntryCreate, 0, false);
}

void TarvekDoravev_MultiplayerLobby::onExit() {
    // The frame update and the refresh timer both stop while the screen is off stage.
    unscheduleUpdate();
    unschedule(schedule_selector(TarvekDoravev_MultiplayerLobby::refreshTick));
    TvkLayerBase::onExit();
}

void TarvekDoravev_MultiplayerLobby::restartRefreshTimer() {
    // Unscheduling first makes the timer start its count from zero.
    unschedule(schedule_selector(TarvekDoravev_MultiplayerLobby::refreshTick));
    schedule(schedule_selector(TarvekDoravev_MultiplayerLobby::refreshTick), kRefreshSeconds);
}

void TarvekDoravev_MultiplayerLobby::refreshTick(float) {
    // A failure on screen is read first; the list is asked for again after.
    if (!popupShown_) presenter_.requestList();
}

void TarvekDoravev_MultiplayerLobby::update(float dt) {
    TvkLayerBase::update(dt);
    // Flags are taken once per frame, so each one is handled a single time.
    const uint32_t flags = presenter_.takeFlags();
    // A joined lobby ends this frame's work: the timer and delegate are dropped and the party room
    // is pushed, and the other flags are not read.
    if (flags & LobbyBrowserPresenter::kLobbyJoined) {
        unschedule(schedule_selector(TarvekDoravev_MultiplayerLobby::refreshTick));
        setClientDelegate(nullptr);
        setInputEnabled(false);
        pushScene(ScreenHooks::instance().createMultiplayerParty(), 0.1f);
        return;
    }
    // The presenter is told, and the controls that onJoin turned off come back.
    if (flags & LobbyBrowserPresenter::kLobbyJoinFailed) {
        presenter_.joinFailed();
        setControlsEnabled(true);
    }
    if (flags & LobbyBrowserPresenter::kRowsChanged) showPage();
    OnlineFailure failure;
    // The presenter turns this frame's flags into at most one failure to show.
    if (presenter_.takeFailure(flags, failure)) {
        const std::string message = failureText(failure.key, failure.reasonKey, "", failure.detail);
        showMessage(true, &message);
    }
}

void TarvekDoravev_MultiplayerLobby::showMessage(bool visible, const std::string* message) {
    if (visible) {
        // Opening disables every entry below OK; closing brings them back through the restore
        // function.
        for (int i = 0; i < kEntryOk; ++i)
            if (items_[i].menuItem) items_[i].menuItem->setEnabled(false);
    }
    toggleMessageBox(*this, background_, box_, visible, message, kEntryOk, popupShown_, savedEntry_,
                     [this](int saved) {
                         // Back to the list as it stands: the controls, the rows of the page.
                         setControlsEnabled(true);
                         showPage();
                         // The saved entry is kept only while it still has an enabled item after
                         // showPage. Example: cursor on row 3, a new list with two rows disables
                         // row 3, so Create takes the cursor.
                         const bool usable = saved >= 0 && items_[saved].menuItem != nullptr &&
                                             items_[saved].menuItem->isEnabled();
                         return usable ? saved : kEntryCreate;
                     });
}

void TarvekDoravev_MultiplayerLobby::onMessageOk(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    showMessage(false, nullptr);
}

void TarvekDoravev_MultiplayerLobby::keyBackClicked() {
    if (popupShown_)
        onMessageOk();
    else
        onBack();
}

void TarvekDoravev_MultiplayerLobby::showPage() {
    // Every redraw drops the selection: the old row goes white, Join is disabled and the
    // presenter's selection becomes -1.
    selectRow(presenter_.selectedRow(), false);
    const LobbyBrowserPresenter::Page page = presenter_.page();
    static const char* kDifficulties[] = {"easy", "medium", "hard"};
    for (int r = 0; r < 7; ++r) {
        // Rows past the page's end are blank and disabled, and all rows are disabled while a join
        // is running.
        const bool used = r < static_cast<int>(page.rows.size());
        rowButtons_[r]->setEnabled(used && !presenter_.joining());
        std::string texts[5];
        if (used) {
            const LobbyRecord& row = page.rows[r];
            // A row with a negative stage shows "-" in all five columns.
            if (row.stage < 0) {
                for (std::string& t : texts) t = "-";
            } else {
                // Every number was range-checked when the row was read.
                texts[0] = browserRowName(row.name);
                // Mode 0 shows arcade; any other mode shows story.
                texts[1] = text(row.mode == 0 ? "arcade" : "story");
                char buffer[96];
                // The stage is shown from one: stage 0 gives the upper-cased mission words
                // followed by 1.
                std::snprintf(buffer, sizeof buffer, "%s %d",
                              shell::toUpperForLanguage(text("mission_label")).c_str(),
                              row.stage + 1);
                texts[2] = buffer;
                // readLobbyRecord keeps difficulty within kLobbyDifficultyCount (3), which this
                // three-entry table relies on.
                texts[3] = text(kDifficulties[row.difficulty]);
                // Games are shown from one: game 0 gives "Tarvek1".
                std::snprintf(buffer, sizeof buffer, "Tarvek%d", row.game + 1);
                texts[4] = buffer;
            }
        }
        for (int c = 0; c < 5; ++c)
            if (rowLabels_[r][c]) rowLabels_[r][c]->setString(texts[c].c_str());
    }
    const int cursor = cursorEntry(0);
    // A cursor left on a row that is now disabled moves to Create.
    if (cursor >= 0 && cursor < 7 && !rowButtons_[cursor]->isEnabled()) {
        unhighlightItem(cursor, 0);
        highlightItem(kEntryCreate, 0, false);
    }
    pageBox_->setString(page.pageText.c_str());
    arrows_[0]->setVisible(page.previousArrow);
    arrows_[0]->setEnabled(page.previousArrow);
    arrows_[1]->setVisible(page.nextArrow);
    arrows_[1]->setEnabled(page.nextArrow);
}

void TarvekDoravev_MultiplayerLobby::selectRow(int row, bool on) {
    // With a row selected, Refresh's down and Back's up lead to Join; without one, they lead to
    // Create.
    joinButton_->setEnabled(on);
    const int neighbour = on ? kEntryJoin : kEntryCreate;
    items_[kEntryRefresh].down = neighbour;
    items_[kEntryBack].up = neighbour;
    // Out-of-range rows still update Join and the neighbours, but no labels change colour.
    if (row >= 0 && row < 7) {
        const ccColor3B color = on ? ccColor3B{255, 0, 0} : ccColor3B{255, 255, 255};
        for (CCLabelTTF* label : rowLabels_[row])
            if (label) label->setColor(color);
    }
    // The presenter's selection is the row when on and -1 when off.
    presenter_.selectRow(on ? row : -1);
}

void TarvekDoravev_MultiplayerLobby::setControlsEnabled(bool on) {
    // Every entry below OK gets the normal colour and scale back, so nothing stays drawn as
    // pressed.
    for (int i = 0; i < kEntryOk; ++i) {
        CCMenuItem* item = items_[i].menuItem;
        if (item == nullptr) continue;
        item->setEnabled(on);
        item->setColor(normalTextColor_);
        item->setScale(1.0f);
    }
    if (menu_) menu_->setEnabled(on);
    // The menu and the layer's input follow the same switch as the entries.
    setInputEnabled(on);
}

void TarvekDoravev_MultiplayerLobby::onRow(CCObject* sender) {
    auto* item = dynamic_cast<CCNode*>(sender);
    if (item == nullptr || presenter_.joining()) return;
    const int row = item->getTag();
    // Pressing the row that is already selected joins it.
    if (row == presenter_.selectedRow()) {
        onJoin();
        return;
    }
    MenuServices::instance().playEffect(kSelectSound);
    // The old row is cleared before the new one is marked, since selectRow colours only the row it
    // is given.
    selectRow(presenter_.selectedRow(), false);
    selectRow(row, true);
}

void TarvekDoravev_MultiplayerLobby::onJoin(CCObject*) {
    if (presenter_.selectedRow() < 0 || presenter_.joining()) return;
    MenuServices::instance().playEffect(kSelectSound);
    // The player's own game is saved before the join, since the callback may switch to the lobby's
    // game.
    settings_->setIntegerForKey("tarvektrilogy_myGameTag",
                                settings_->getIntegerForKey("tarvektrilogy_gameTag", 0));
    const int row = presenter_.selectedRow();
    presenter_.join(settings_->getIntegerForKey("tarvektrilogy_gameTag", 0),
                    [](int game) { selectGame(game); });
    // The row is deselected and the controls stay off until update() sees a joined or failed flag.
    selectRow(row, false);
    setControlsEnabled(false);
}

void TarvekDoravev_MultiplayerLobby::onRefresh(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    // The entry under the cursor is drawn highlighted again (a press left it
    // in its pressed colour).
    const int entry = cursorEntry(0);
    // Only when some entry has the cursor.
    if (entry >= 0) {
        unhighlightItem(entry, 0);
        highlightItem(entry, 0, false);
    }
    presenter_.requestList();
}

void TarvekDoravev_MultiplayerLobby::onCreate(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    // The timer and delegate are dropped before leaving; onEnterTransitionDidFinish sets both up
    // again on return.
    unschedule(schedule_selector(TarvekDoravev_MultiplayerLobby::refreshTick));
    setClientDelegate(nullptr);
    settings_->setBoolForKey("isMultiplayer", true);
    setControlsEnabled(false);
    // Controls come back only when the push fails.
    if (!pushSceneWithId(kSceneSelectMode, 0.1f)) setControlsEnabled(true);
}

void TarvekDoravev_MultiplayerLobby::onPreviousPage(CCObject*) {
    // The page shown is new: the next refresh waits its whole time.
    restartRefreshTimer();
    if (presenter_.previousPage()) showPage();
    // The cursor goes to the bottom row after Previous and the top row after Next, whether or not
    // the page changed.
    highlightItem(6, 0, false);
}

void TarvekDoravev_MultiplayerLobby::onNextPage(CCObject*) {
    restartRefreshTimer();
    if (presenter_.nextPage()) showPage();
    highlightItem(0, 0, false);
}

void TarvekDoravev_MultiplayerLobby::onLeft() {
    // The base class moves the cursor first; landing on an arrow turns the page at once.
    KorvathCCLayerBase::onLeft();
    if (cursorEntry(0) == kEntryPrevious) onPreviousPage();
}

void TarvekDoravev_MultiplayerLobby::onRight() {
    KorvathCCLayerBase::onRight();
    if (cursorEntry(0) == kEntryNext) onNextPage();
}

void TarvekDoravev_MultiplayerLobby::onBack() {
    // The timer and delegate are dropped before the base class leaves.
    unschedule(schedule_selector(TarvekDoravev_MultiplayerLobby::refreshTick));
    setClientDelegate(nullptr);
    TvkLayerBase::onBack();
}

std::string TarvekDoravev_MultiplayerLobby::rowText(int row, int column) const {
    if (row < 0 || row >= 7 || column < 0 || column >= 5 || rowLabels_[row][column] == nullptr)
        return {};
    return rowLabels_[row][column]->getString();
}

std::string TarvekDoravev_MultiplayerLobby::pageText() const {
    // Empty when the box's label is not a CCLabelTTF.
    auto* label = dynamic_cast<CCLabelTTF*>(pageBox_->getLabel());
    return label != nullptr ? label->getString() : std::string();
}

bool TarvekDoravev_MultiplayerLobby::rowEnabled(int row) const {
    return row >= 0 && row < 7 && rowButtons_[row]->isEnabled();
}

// --- Private lobby ---

TarvekDoravev_MultiplayerPrivate::TarvekDoravev_MultiplayerPrivate() : presenter_(onlineLink()) {}

bool TarvekDoravev_MultiplayerPrivate::init() {
    if (!initWithBackground("bg_multi_select.png", CCSize(kDesignWidth, kDesignHeight),
                            "private_game", CCPoint(715, 709)))
        return false;
    layoutTitleLabel();
    // The presenter becomes the delegate at init and again in every onEnter.
    setClientDelegate(&presenter_);
    setItems(items_, 7);
    addScreenMenu(*this, background_);
    setFont(getFontName(), 16);
    // The caption is replaced by the default name at once.
    textEntry_ = addEditMenuItem(designPoint(518, kDesignHeight - 366), "private_game");
    if (textEntry_ == nullptr) return false;
    // Typed text is upper-cased and held to kMaxLobbyNameBytes.
    textEntry_->setUpperCase(true);
    textEntry_->setMaxLength(kMaxLobbyNameBytes);
    textEntry_->setText(presenter_.defaultName().c_str());
    // The edit item is installed by hand: its up leads to Copy and its down leads to Create.
    items_[kEntryText].menuItem = textEntry_;
    items_[kEntryText].up = kEntryCopy;
    items_[kEntryText].down = kEntryCreate;
    const ButtonSpec buttons[] = {
        {kEntryCreate, menu_selector(TarvekDoravev_MultiplayerPrivate::onCreate),
         "menus/btn_create_private.png", "lobby_create", 688, 459, kEntryText, kEntryBack,
         kEntryJoin, -1},
        {kEntryJoin, menu_selector(TarvekDoravev_MultiplayerPrivate::onJoin),
         "menus/btn_join_private.png", "lobby_join", 347, 459, kEntryText, kEntryBack, -1,
         kEntryCreate},
        {kEntryCopy, menu_selector(TarvekDoravev_MultiplayerPrivate::onCopy),
         "menus/btn_copypaste.png", "copy_label", 439, 281, kEntryBack, kEntryText, -1,
         kEntryPaste},
        {kEntryPaste, menu_selector(TarvekDoravev_MultiplayerPrivate::onPaste),
         "menus/btn_copypaste.png", "paste_label", 598, 281, kEntryBack, kEntryText, kEntryCopy,
         -1},
    };
    Tvk_MenuItem* made[4] = {};
    if (!addButtons(*this, buttons, made)) return false;
    joinButton_ = made[1];
    // Create reads from its left edge, join from its right edge, both 5 units
    // inside the button.
    anchorCaptionInside(made[0], 0, 5 * designScaleX_);
    anchorCaptionInside(joinButton_, 1, 5 * designScaleX_);
    if (addBackEntry(*this, kEntryBack, menu_selector(TarvekDoravev_MultiplayerPrivate::back),
                     kEntryCreate, kEntryCopy) == nullptr)
        return false;
    // Back also leads right to Create.
    items_[kEntryBack].right = kEntryCreate;
    if (!buildMessageBox(*this, background_, box_, kEntryOk,
                         menu_selector(TarvekDoravev_MultiplayerPrivate::onMessageOk)))
        return false;
    showMessage(false, nullptr);
    // Join's state is checked against the default name straight away.
    applyJoinRule(entryText());
    highlightItem(kEntryCreate, 0, false);
    return true;
}

void TarvekDoravev_MultiplayerPrivate::onEnter() {
    setClientDelegate(&presenter_);
    TvkLayerBase::onEnter();
    // Whatever ended the last search (the host's road, the party room),
    // the screen is idle again.
    presenter_.reset();
    // busy_ is forced to true so setBusy(false) does not return early; every entry is then enabled
    // and the join rule applied.
    busy_ = true;
    setBusy(false);
    // A box left open by the last visit is closed.
    if (popupShown_) showMessage(false, nullptr);
}

void TarvekDoravev_MultiplayerPrivate::onEnterTransitionDidFinish() {
    TvkLayerBase::onEnterTransitionDidFinish();
    // With no cursor, it goes to OK if a box is open, otherwise to Create.
    if (cursorEntry(0) < 0) highlightItem(popupShown_ ? kEntryOk : kEntryCreate, 0, false);
}

void TarvekDoravev_MultiplayerPrivate::onExit() {
    setClientDelegate(nullptr);
    TvkLayerBase::onExit();
}

std::string TarvekDoravev_MultiplayerPrivate::entryText() const {
    return textEntry_ ? textEntry_->captionText() : std::string();
}

std::string TarvekDoravev_MultiplayerPrivate::messageText() const {
    return box_.message ? box_.message->getString() : std::string();
}

bool TarvekDoravev_MultiplayerPrivate::joinEnabled() const {
    return joinButton_ != nullptr && joinButton_->isEnabled();
}

void TarvekDoravev_MultiplayerPrivate::applyJoinRule(const std::string& text) {
    // Join needs an idle screen, no open box and text the presenter accepts.
    joinButton_->setEnabled(!busy_ && !popupShown_ && presenter_.joinAllowed(text));
}

void TarvekDoravev_MultiplayerPrivate::setBusy(bool on) {
    // No change means no work; the entry loop runs only when busy_ flips.
    if (busy_ == on) return;
    busy_ = on;
    // Covers each entry numbered from kEntryText through kEntryBack; captions go back to the
    // normal colour.
    for (int i = kEntryText; i <= kEntryBack; ++i) {
        CCMenuItem* item = items_[i].menuItem;
        if (item == nullptr) continue;
        item->setEnabled(!on);
        item->setScale(1.0f);
        if (auto* button = dynamic_cast<Tvk_MenuItem*>(item))
            if (CCLabelTTF* caption = button->captionLabel()) caption->setColor(normalTextColor_);
    }
    // The loop enabled Join along with the rest, so the join rule is applied again after it.
    if (!on) applyJoinRule(entryText());
}

void TarvekDoravev_MultiplayerPrivate::startSearch(bool create) {
    // Ignored while busy or while a box is open; a join also needs text the presenter accepts.
    if (busy_ || popupShown_) return;
    if (!create && !presenter_.joinAllowed(entryText())) return;
    // A refusal from the presenter leaves the screen idle and silent.
    if (!presenter_.startSearch(create, entryText())) return;
    MenuServices::instance().playEffect(kSelectSound);
    setBusy(true);
}

void TarvekDoravev_MultiplayerPrivate::visit() {
    TvkLayerBase::visit();
    const int ownGame = settings_->getIntegerForKey("tarvektrilogy_gameTag", 0);
    // The callback lets the presenter switch to a lobby's game.
    const PrivateLobbyPresenter::FramePass pass =
        presenter_.pass(ownGame, [](int game) { selectGame(game); });
    // The player's own game, kept for the main menu to restore after a join
    // that switched to the lobby's game.
    if (pass.joinPosted) settings_->setIntegerForKey("tarvektrilogy_myGameTag", ownGame);
    if (pass.messageKey != nullptr) {
        // Busy is cleared before the box opens, so closing it later finds the entries allowed
        // again.
        setBusy(false);
        showMessage(true, pass.messageKey, pass.reasonKey, pass.detail);
    }
    // The search entered a lobby: the delegate is dropped and the party room is pushed.
    if (pass.entered) {
        setClientDelegate(nullptr);
        MenuServices::instance().playEffect(kSelectSound);
        setInputEnabled(false);
        if (ScreenHooks::instance().createMultiplayerParty)
            pushScene(ScreenHooks::instance().createMultiplayerParty(), 0.1f);
    }
    // The name is free: the party settings are stored and mode selection follows; input comes back
    // only when the push fails.
    if (pass.nameFree) {
        setInputEnabled(false);
        settings_->setBoolForKey("isMultiplayer", true);
        settings_->setBoolForKey("isPrivateLobby", true);
        settings_->setStringForKey("LobbyName", entryText().c_str());
        if (!pushSceneWithId(kSceneSelectMode, 0.1f)) setInputEnabled(true);
    }
}

void TarvekDoravev_MultiplayerPrivate::showMessage(bool visible, const char* key,
                                                   const char* reasonKey,
                                                   const std::string& detail) {
    for (int i = kEntryText; i <= kEntryBack; ++i)
        if (items_[i].menuItem) items_[i].menuItem->setEnabled(!visible && !busy_);
    const std::string message =
        key != nullptr ? failureText(key, reasonKey, " : " + entryText(), detail) : std::string();
    toggleMessageBox(*this, background_, box_, visible, key != nullptr ? &message : nullptr,
                     kEntryOk, popupShown_, savedEntry_);
    // popupShown_ has just changed, so Join is checked again.
    applyJoinRule(entryText());
}

void TarvekDoravev_MultiplayerPrivate::onMessageOk(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    showMessage(false, nullptr);
}

void TarvekDoravev_MultiplayerPrivate::keyBackClicked() {
    // While the text is being edited, the back key does nothing here.
    if (textEntry_ != nullptr && textEntry_->isEditing()) return;
    if (popupShown_)
        onMessageOk();
    else
        onBack();
}

void TarvekDoravev_MultiplayerPrivate::onBack() {
    OnlineLink link = onlineLink();
    // Each back posts a leave of the current lobby to the emulator thread, then clears the
    // delegate.
    if (link.post) link.post(std::make_unique<emu::EmulatorZentraLeaveCurrentLobbyCmd>());
    if (link.setDelegate) link.setDelegate(nullptr);
    TvkLayerBase::onBack();
}

void TarvekDoravev_MultiplayerPrivate::onEditTextChanged(Tvk_EditMenuItem*, const char* text) {
    // Null text counts as empty.
    applyJoinRule(text != nullptr ? text : "");
}

void TarvekDoravev_MultiplayerPrivate::onEditTextValidated(Tvk_EditMenuItem*, const char* text) {
    MenuServices::instance().playEffect(kSelectSound);
    applyJoinRule(text != nullptr ? text : "");
}

void TarvekDoravev_MultiplayerPrivate::onCopy(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    // The clipboard is given the entry text as a wide string.
    shell::setClipboardText(shell::utf8ToWide(entryText()));
    // The entry under the cursor is highlighted again after the press.
    highlightItem(cursorEntry(0), 0, false);
}

void TarvekDoravev_MultiplayerPrivate::onPaste(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    const std::string pasted = shell::pasteClipboardUtf8();
    // An empty paste leaves the text as it was.
    if (!pasted.empty()) {
        // The same cut and upper-casing as typed text: whole characters only.
        textEntry_->setText(cutUtf8(pasted, kMaxLobbyNameBytes).c_str());
        applyJoinRule(entryText());
    }
    highlightItem(cursorEntry(0), 0, false);
}

// Must run before the hooks or the slot are used. The slot goes through onlineLink, so a link
// factory also covers the main menu's sign-in.
void registerOnlineScreens() {
    // The main menu hears the sign-in through the same slot as these screens.
    ZentraDelegateSlot& slot = ZentraDelegateSlot::instance();
    // Setting the slot's delegate goes through onlineLink, as these screens do.
    slot.set = [](online::ZentraDelegate* delegate) { setClientDelegate(delegate); };
    slot.get = []() -> online::ZentraDelegate* {
        OnlineLink link = onlineLink();
        // A link without a delegate reader gives null.
        return link.delegate ? link.delegate() : nullptr;
    };
    ScreenHooks& hooks = ScreenHooks::instance();
    hooks.createMultiplayerSelect = [] {
        return sceneHolding(createScreen<TarvekDoravev_MultiplayerSelect>());
    };
    hooks.createLeaderboard = [] {
        return sceneHolding(createScreen<TarvekDoravev_Leaderboard>());
    };
    hooks.createMultiplayerParty = [] {
        return sceneHolding(createScreen<TarvekDoravev_MultiplayerParty>());
    };
    // The lobby browser is reached by scene id, unlike the three hooks above it.
    registerScreen<TarvekDoravev_MultiplayerLobby>(kSceneMultiplayerLobby);
    // Fills the hook that onPrivate checks; until then, the private button only logs.
    TarvekDoravev_MultiplayerSelect::createPrivateLobby = []() -> CCLayer* {
        return createScreen<TarvekDoravev_MultiplayerPrivate>();
    };
}

}  // namespace menus
