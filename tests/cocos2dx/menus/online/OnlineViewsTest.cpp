// The online views on the headless engine: the online mode choice writes the
// public road's settings and opens the lobby browser's id; the leaderboard
// shows the failure box for boards that were never found, and the main
// menu's online entries open these screens once the hooks are installed.
#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Emulator/boards/BoardFactory.h"
#include "Emulator/boards/BoardRegistry.h"
#include "cocos2dx/common/menus/EditMenuItem.h"
#include "cocos2dx/common/menus/MainMenu.h"
#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/menus/ScreenHooks.h"
#include "cocos2dx/common/menus/ScreenRegistry.h"
#include "cocos2dx/common/menus/SteamManager.h"
#include "cocos2dx/common/menus/online/OnlineScreens.h"
#include "cocos2dx/common/shell/KeyBindings.h"
#include "cocos2dx/common/shell/StringsLoader.h"
#include "platform/steam/SteamStandin.h"
#include "tests/cocos2dx/menus/ScreenFixture.h"
#include "tests/cocos2dx/menus/online/OnlineFixture.h"
#include "tests/cocos2dx/menus/online/StandInBoards.h"
#include "tests/support/runtime/TestOnline.h"
#include "tests/support/runtime/ThreadlessHost.h"

namespace menus {
namespace {

class OnlineViewsTest : public menutest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        setOnlineLinkFactory([this] { return player_.link(); });
    }
    void TearDown() override {
        setOnlineLinkFactory(nullptr);
        TarvekDoravev_MultiplayerSelect::createPrivateLobby = nullptr;
        ScreenFixture::TearDown();
        ZentraDelegateSlot::instance() = ZentraDelegateSlot{};
    }
    zentra::test::LobbyService service_;
    menutest::OnlinePlayer player_{service_, 7, "Zoë"};
};

TEST_F(OnlineViewsTest, PublicChoiceWritesTheDefaultLobbyNameAndOpensTheBrowser) {
    store_.setStringForKey("LobbyName", "OLD");
    store_.setBoolForKey("isPrivateLobby", true);
    int browsers = 0;
    registerScreen(kSceneMultiplayerLobby, [&browsers]() -> cocos2d::CCLayer* {
        ++browsers;
        return createScreen<TarvekDoravev_MultiplayerSelect>();  // any layer stands in
    });
    auto* select = createScreen<TarvekDoravev_MultiplayerSelect>();
    ASSERT_NE(select, nullptr);
    runLayer(select);
    EXPECT_EQ(select->cursorEntry(0), TarvekDoravev_MultiplayerSelect::kEntryPrivate);
    select->onPublic();
    EXPECT_EQ(browsers, 1);
    EXPECT_EQ(store_.getStringForKey("LobbyName", ""), "Zoë's lobby");
    EXPECT_FALSE(store_.getBoolForKey("isPrivateLobby", true));
    EXPECT_FALSE(store_.getBoolForKey("isMultiplayer", false)) << "left to the browser's create";
}

TEST_F(OnlineViewsTest, PrivateChoiceMarksMultiplayerAndOpensThePrivateScreen) {
    int opened = 0;
    TarvekDoravev_MultiplayerSelect::createPrivateLobby = [&opened]() -> cocos2d::CCLayer* {
        ++opened;
        return createScreen<TarvekDoravev_MultiplayerSelect>();
    };
    auto* select = createScreen<TarvekDoravev_MultiplayerSelect>();
    ASSERT_NE(select, nullptr);
    runLayer(select);
    select->onPrivate();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(store_.getBoolForKey("isMultiplayer", false));
}

TEST_F(OnlineViewsTest, LeaderboardWithoutBoardsShowsTheFailureBox) {
    store_.setIntegerForKey("difficulty", 3);
    auto* board = createScreen<TarvekDoravev_Leaderboard>();
    ASSERT_NE(board, nullptr);
    runLayer(board);
    EXPECT_TRUE(board->failureShown());
    EXPECT_FALSE(board->presenter().downloadsBound());
    EXPECT_EQ(board->rowText(0, 0), "_") << "no table is shown";
    EXPECT_EQ(board->presenter().difficulty(), 2);
    EXPECT_EQ(store_.getIntegerForKey("difficulty", 0), 3) << "written back";
}

// Where a node is drawn among its siblings: children are drawn in this order.
int drawIndex(cocos2d::CCNode* node) {
    const auto& siblings = node->getParent()->getChildren();
    return static_cast<int>(std::find(siblings.begin(), siblings.end(), node) - siblings.begin());
}

enum Edge { kLeft, kRight, kCentre };

// A button's caption, centred in height: starting `inset` inside the left
// edge, ending `inset` inside the right edge, or centred.
void expectCaptionAt(Tvk_MenuItem* button, Edge edge, float inset) {
    ASSERT_NE(button, nullptr);
    cocos2d::CCLabelTTF* caption = button->captionLabel();
    ASSERT_NE(caption, nullptr);
    ASSERT_STRNE(caption->getString(), "");
    const cocos2d::CCSize size = button->getContentSize();
    const cocos2d::CCRect box = caption->boundingBox();
    EXPECT_NEAR(box.getMidY(), size.height / 2, 0.01f);
    EXPECT_FLOAT_EQ(caption->getAnchorPoint().y, 0.5f);
    switch (edge) {
        case kLeft:
            EXPECT_FLOAT_EQ(caption->getAnchorPoint().x, 0.0f);
            EXPECT_NEAR(box.getMinX(), inset, 0.01f);
            EXPECT_LE(box.getMaxX(), size.width) << "the caption stays on the button";
            break;
        case kRight:
            EXPECT_FLOAT_EQ(caption->getAnchorPoint().x, 1.0f);
            EXPECT_NEAR(box.getMaxX(), size.width - inset, 0.01f);
            EXPECT_GE(box.getMinX(), 0.0f) << "the caption stays on the button";
            break;
        case kCentre:
            EXPECT_FLOAT_EQ(caption->getAnchorPoint().x, 0.5f);
            EXPECT_NEAR(box.getMidX(), size.width / 2, 0.01f);
            break;
    }
}

// A text far longer than the label's box is shrunk into it.
void expectShrinksInto(Tvk_AutoResizeLabel* label, float width, float height) {
    ASSERT_NE(label, nullptr);
    const float base = label->getFontSize();
    label->setString(std::string(80, 'W').c_str());
    const cocos2d::CCRect box = label->boundingBox();
    EXPECT_LE(box.size.width, width);
    EXPECT_LE(box.size.height, height);
    EXPECT_LT(label->getFontSize(), base);
}

cocos2d::CCTexture2D* textureOf(const char* path) {
    return cocos2d::CCTextureCache::sharedTextureCache()->addImage(path);
}

// A screen's message box, open or closed: the popup picture under the text
// under OK, all above the screen's menu; OK in the box's own menu, which
// takes the touches while the box is open; the screen's menu disabled and,
// with the background, dimmed to 50 meanwhile.
void expectMessageBox(KorvathCCLayerBase* screen, const OnlineMessageBox& box, bool open) {
    ASSERT_NE(box.picture, nullptr);
    ASSERT_NE(box.message, nullptr);
    ASSERT_NE(box.ok, nullptr);
    ASSERT_NE(box.menu, nullptr);
    ASSERT_NE(box.screenMenu, nullptr);
    EXPECT_EQ(box.picture->getTexture(), textureOf("images/tarvek_popup_bkg.png"));
    EXPECT_EQ(box.picture->isVisible(), open);
    EXPECT_EQ(box.message->isVisible(), open);
    EXPECT_EQ(box.ok->isVisible(), open);
    EXPECT_EQ(box.ok->getParent(), box.menu) << "OK is in the box's own menu";
    cocos2d::CCNode* background = box.picture->getParent();
    ASSERT_EQ(box.message->getParent(), background);
    ASSERT_EQ(box.menu->getParent(), background);
    ASSERT_EQ(box.screenMenu->getParent(), background);
    EXPECT_LT(drawIndex(box.screenMenu), drawIndex(box.picture));
    EXPECT_LT(drawIndex(box.picture), drawIndex(box.message));
    EXPECT_LT(drawIndex(box.message), drawIndex(box.menu));
    EXPECT_EQ(screen->menu(), open ? box.menu : box.screenMenu);
    EXPECT_EQ(box.screenMenu->isEnabled(), !open);
    const GLubyte opacity = open ? 50 : 255;
    EXPECT_EQ(box.screenMenu->getOpacity(), opacity);
    auto* picture = dynamic_cast<cocos2d::CCSprite*>(background);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->getOpacity(), opacity);
    EXPECT_EQ(box.picture->getOpacity(), 255) << "the box itself is not dimmed";
}

// The loading and failure boxes are texts on the popup picture, centred on
// the screen and drawn above every label of it; each picture shows and hides
// with its box (on a failure the loading box goes and the failure box comes).
TEST_F(OnlineViewsTest, LeaderboardBoxesAreDrawnOnThePopupPicture) {
    auto* board = createScreen<TarvekDoravev_Leaderboard>();
    ASSERT_NE(board, nullptr);
    runLayer(board);  // no board was found: the failure box shows
    cocos2d::CCTexture2D* popup = textureOf("images/tarvek_popup_bkg.png");
    ASSERT_NE(popup, nullptr);
    const cocos2d::CCPoint centre = board->designPoint(512, kDesignHeight - 384);
    const struct {
        const char* key;
        KorvathMenuItemLabelButton* box;
        bool shown;
    } cases[] = {
        {"loading", board->loadingBox(), false},
        {"leaderboard_fail_label", board->failBox(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_NE(c.box, nullptr);
        auto* label = dynamic_cast<cocos2d::CCLabelTTF*>(c.box->getLabel());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getString(), shell::StringsLoader::instance().getString(c.key));
        cocos2d::CCMenuItemSprite* picture = c.box->spriteItem();
        ASSERT_NE(picture, nullptr) << "the box has its picture";
        auto* image = dynamic_cast<cocos2d::CCSprite*>(picture->getNormalImage());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->getTexture(), popup);
        EXPECT_EQ(c.box->isVisible(), c.shown);
        EXPECT_EQ(picture->isVisible(), c.shown) << "the picture follows its box";
        for (cocos2d::CCNode* node :
             {static_cast<cocos2d::CCNode*>(c.box), static_cast<cocos2d::CCNode*>(picture)}) {
            EXPECT_FLOAT_EQ(node->getPosition().x, centre.x);
            EXPECT_FLOAT_EQ(node->getPosition().y, centre.y);
        }
        ASSERT_EQ(picture->getParent(), c.box->getParent());
        EXPECT_LT(drawIndex(picture), drawIndex(c.box)) << "the picture is behind the text";
        cocos2d::CCNode* boxes = c.box->getParent();
        for (cocos2d::CCNode* sibling : boxes->getParent()->getChildren()) {
            if (dynamic_cast<cocos2d::CCLabelTTF*>(sibling) != nullptr) {
                EXPECT_LT(drawIndex(sibling), drawIndex(boxes)) << "the box covers the rows";
            }
        }
        EXPECT_EQ(board->indexOfMenuItem(c.box), -1) << "no cursor stops on a box";
    }
}

// Whatever dimmed an entry, the highlighted one is drawn at full opacity;
// the others keep theirs.
TEST_F(OnlineViewsTest, LeaderboardTabsShowTheirSelectedPicture) {
    auto* board = createScreen<TarvekDoravev_Leaderboard>();
    ASSERT_NE(board, nullptr);
    runLayer(board);
    for (int tab = 0; tab < 3; ++tab) {
        SCOPED_TRACE(tab);
        auto* item = dynamic_cast<cocos2d::CCMenuItemSprite*>(board->entries()[tab].menuItem);
        ASSERT_NE(item, nullptr);
        auto* selected = dynamic_cast<cocos2d::CCSprite*>(item->getSelectedImage());
        ASSERT_NE(selected, nullptr);
        EXPECT_EQ(selected->getTexture(), textureOf("menus/btn_difficulty_roll.png"));
    }
}

// A header longer than its column's box is shrunk into it.
TEST_F(OnlineViewsTest, LeaderboardHeadersStayInTheirBoxes) {
    auto* board = createScreen<TarvekDoravev_Leaderboard>();
    ASSERT_NE(board, nullptr);
    runLayer(board);
    const float widths[] = {140, 488, 206};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        expectShrinksInto(board->columnHeader(c), widths[c] * board->designScaleX(),
                          35 * board->designScaleY());
    }
}

TEST_F(OnlineViewsTest, LeaderboardHighlightedEntryIsDrawnAtFullOpacity) {
    auto* board = createScreen<TarvekDoravev_Leaderboard>();
    ASSERT_NE(board, nullptr);
    runLayer(board);
    ASSERT_EQ(board->entryCount(), 7);
    for (int entry = 0; entry < 7; ++entry) {
        SCOPED_TRACE(entry);
        for (int i = 0; i < 7; ++i) board->entries()[i].menuItem->setOpacity(40);
        board->highlightItem(entry, 0, false);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(board->entries()[i].menuItem->getOpacity(), i == entry ? 255 : 40) << i;
    }
}

TEST_F(OnlineViewsTest, RegistrationInstallsTheMainMenuHooks) {
    registerOnlineScreens();
    ScreenHooks& hooks = ScreenHooks::instance();
    cocos2d::CCScene* select = hooks.createMultiplayerSelect();
    ASSERT_NE(select, nullptr);
    EXPECT_NE(dynamic_cast<TarvekDoravev_MultiplayerSelect*>(select->getChildren().at(0)), nullptr);
    cocos2d::CCScene* board = hooks.createLeaderboard();
    ASSERT_NE(board, nullptr);
    EXPECT_NE(dynamic_cast<TarvekDoravev_Leaderboard*>(board->getChildren().at(0)), nullptr);
}

}  // namespace
}  // namespace menus

namespace menus {
namespace {

// The host's party room on the engine over the shared lobby service: the
// lobby is asked for, the name shown, the guest's arrival enables the start,
// and back leaves the lobby.
TEST_F(OnlineViewsTest, PartyRoomHostWaitsForTheGuestAndLeavesOnBack) {
    auto* room = createScreen<TarvekDoravev_MultiplayerParty>();
    ASSERT_NE(room, nullptr);
    runLayer(room);
    EXPECT_EQ(room->statusText(), "Creating the lobby...");
    EXPECT_TRUE(store_.getBoolForKey("isHostParty", false));
    ASSERT_EQ(player_.client.delegate, &room->presenter());
    room->unhighlightItem(room->cursorEntry(0), 0);  // the pointer went elsewhere
    player_.emulatorPass();
    frame();
    player_.emulatorPass();
    frame();
    EXPECT_EQ(room->statusText(), "ZO\xC3\xAB'S LOBBY")
        << "ASCII letters upper-cased, ë kept whole";
    EXPECT_EQ(room->cursorEntry(0), TarvekDoravev_MultiplayerParty::kEntryBack)
        << "the name written, back is highlighted";
    EXPECT_TRUE(room->startButton()->isVisible());
    EXPECT_FALSE(room->startButton()->isEnabled()) << "alone: grey";
    EXPECT_EQ(room->playerText(0), "Zoë");
    ASSERT_NE(room->launchingPicture(), nullptr);
    ASSERT_NE(room->launchingText(), nullptr);
    EXPECT_FALSE(room->launchingPicture()->isVisible());
    EXPECT_FALSE(room->launchingText()->isVisible());
    for (int column = 0; column < 2; ++column) {
        ASSERT_NE(room->playerCaption(column), nullptr);
        EXPECT_EQ(std::string(room->playerCaption(column)->getString()),
                  shell::StringsLoader::instance().getString("leaderboard_player_label") + " " +
                      std::to_string(column + 1) + " ");
    }

    menutest::OnlinePlayer guest(service_, 8, "Bob");
    guest.client.JoinLobby(zentra::api::ZentraID(room->presenter().lobbyId()));
    guest.emulatorPass();
    guest.client.SetLobbyMemberData(zentra::api::ZentraID(room->presenter().lobbyId()),
                                    "playerName", "Bob");
    player_.emulatorPass();
    frame();
    EXPECT_TRUE(room->startButton()->isEnabled());
    EXPECT_EQ(room->playerText(1), "Bob");
    // Two players: the launching indicator, its picture under its text.
    EXPECT_TRUE(room->launchingPicture()->isVisible());
    EXPECT_TRUE(room->launchingText()->isVisible());
    EXPECT_EQ(room->launchingPicture()->getTexture(), textureOf("menus/slide_waiting.png"));
    // Shown as soon as both players are there, before the owner's START: its
    // words wait for the start and do not say the game is starting.
    EXPECT_EQ(player_.client.count("StartMultiPlayer"), 0);
    const std::string launching = room->launchingText()->getString();
    EXPECT_EQ(launching, shell::StringsLoader::instance().getString("waiting_launching_party"));
    EXPECT_NE(launching.find("Waiting"), std::string::npos) << launching;
    EXPECT_EQ(launching.find("Starting"), std::string::npos) << launching;
    EXPECT_EQ(room->launchingPicture()->getOpacity(), 190);
    EXPECT_LT(drawIndex(room->launchingPicture()), drawIndex(room->launchingText()));
    EXPECT_FLOAT_EQ(room->launchingPicture()->getPosition().y,
                    room->launchingText()->getPosition().y);
    for (int column = 0; column < 2; ++column)
        expectShrinksInto(room->playerCaption(column), 372 * room->designScaleX(),
                          46 * room->designScaleY());

    room->onBack();
    player_.emulatorPass();
    EXPECT_EQ(player_.client.count("LeaveCurrentLobby"), 1);
    EXPECT_EQ(player_.client.delegate, nullptr);
}

}  // namespace
}  // namespace menus

namespace menus {
namespace {

// A lobby that cannot be created: the party room's message box opens over
// the dimmed screen with the error's text.
TEST_F(OnlineViewsTest, PartyRoomCreateFailureOpensTheMessageBox) {
    service_.createFails = true;
    auto* room = createScreen<TarvekDoravev_MultiplayerParty>();
    ASSERT_NE(room, nullptr);
    runLayer(room);
    expectMessageBox(room, room->messageBox(), false);
    player_.emulatorPass();
    frame();
    ASSERT_TRUE(room->popupShown());
    expectMessageBox(room, room->messageBox(), true);
    EXPECT_EQ(room->messageBox().message->getString(),
              shell::StringsLoader::instance().getString("lobby_error_create"));
    EXPECT_EQ(room->cursorEntry(0), TarvekDoravev_MultiplayerParty::kEntryOk);
}

// A creation the library refused at once never answers: the party room
// says so with the library's words instead of staying on "creating_lobby",
// and OK leaves the screen.
TEST_F(OnlineViewsTest, PartyRoomRefusedCreationIsSaidAndOkGoesBack) {
    registerScreen(kSceneSelectMode,
                   [] { return createScreen<TarvekDoravev_MultiplayerSelect>(); });
    director_->runWithScene(createSceneWithId(kSceneSelectMode));
    frame();
    auto* room = createScreen<TarvekDoravev_MultiplayerParty>();
    ASSERT_NE(room, nullptr);
    pushScene(sceneHolding(room), 0);
    frame();
    frame();
    ASSERT_EQ(running<TarvekDoravev_MultiplayerParty>(), room);
    player_.posted.clear();  // the creation never answers...
    player_.client.manager.reportCommandFailure("create lobby",
                                                "the peer library is not initialised");
    frame();  // ...and the client recorded why
    ASSERT_TRUE(room->popupShown());
    EXPECT_EQ(room->messageBox().message->getString(),
              shell::StringsLoader::instance().getString("lobby_error_create") +
                  "\n(the peer library is not initialised)");
    // However long the library's words, the message stays in the box, above OK.
    player_.client.manager.reportCommandFailure("set lobby data", std::string(400, 'w'));
    frame();
    const cocos2d::CCRect text = room->messageBox().message->boundingBox();
    const cocos2d::CCRect box = room->messageBox().picture->boundingBox();
    EXPECT_GE(text.getMinX(), box.getMinX());
    EXPECT_LE(text.getMaxX(), box.getMaxX());
    EXPECT_LE(text.getMaxY(), box.getMaxY());
    EXPECT_GE(text.getMinY(), room->messageBox().ok->boundingBox().getMaxY());
    room->onMessageOk();
    advance(0.5);
    EXPECT_NE(running<TarvekDoravev_MultiplayerSelect>(), nullptr) << "back on the screen before";
    EXPECT_EQ(player_.client.delegate, nullptr);
}

// The lobby browser on the engine: fifteen open lobbies over three pages,
// a bad row hidden, a long name shortened, and back clearing the delegate.
TEST_F(OnlineViewsTest, LobbyBrowserShowsPagesOfOpenLobbies) {
    for (int i = 0; i < 15; ++i) {
        service_.addLobby(1000 + i,
                          {{"name", i == 0 ? std::string(20, 'N') : "L" + std::to_string(i)},
                           {"start", "0"},
                           {"private", "0"},
                           {"game", "1"},
                           {"mode", "1"},
                           {"stage", "0"},
                           {"difficulty", "2"}});
    }
    service_.addLobby(2000, {{"name", "BAD"}, {"start", "0"}, {"private", "0"}, {"game", "9"}});
    auto* browser = createScreen<TarvekDoravev_MultiplayerLobby>();
    ASSERT_NE(browser, nullptr);
    runLayer(browser);
    ASSERT_EQ(player_.client.delegate, &browser->presenter());
    player_.emulatorPass();
    frame();
    EXPECT_EQ(browser->pageText(), "1/3");
    EXPECT_EQ(browser->rowText(0, 0), std::string(16, 'N') + "...");
    EXPECT_EQ(browser->rowText(0, 4), "Tarvek2");
    EXPECT_TRUE(browser->rowEnabled(6));
    // Moving right from a row onto the next arrow pages forward, left onto
    // the previous arrow pages back.
    browser->highlightItem(0, 0, false);
    browser->onRight();
    EXPECT_EQ(browser->pageText(), "2/3");
    EXPECT_EQ(browser->cursorEntry(0), 0);
    browser->onLeft();
    EXPECT_EQ(browser->pageText(), "1/3");
    EXPECT_EQ(browser->cursorEntry(0), 6);
    browser->onNextPage();
    browser->onNextPage();
    EXPECT_EQ(browser->pageText(), "3/3");
    EXPECT_TRUE(browser->rowEnabled(0));
    EXPECT_FALSE(browser->rowEnabled(1));
    EXPECT_EQ(browser->rowText(1, 0), "");
    browser->onBack();
    EXPECT_EQ(player_.client.delegate, nullptr);
}

}  // namespace
}  // namespace menus

namespace menus {
namespace {

// The lobby browser's details over the shared lobby service: what fails is
// said in the message box; paging waits a whole 20 seconds for the next
// refresh; refresh draws the entry under the cursor highlighted again; the
// controls come back in their normal colour and size.
class LobbyBrowserViewTest : public OnlineViewsTest {
protected:
    TarvekDoravev_MultiplayerLobby* open(int lobbies) {
        for (int i = 0; i < lobbies; ++i)
            service_.addLobby(3000 + i, menutest::openLobbyData("L" + std::to_string(i)));
        auto* browser = createScreen<TarvekDoravev_MultiplayerLobby>();
        if (browser == nullptr) return nullptr;
        runLayer(browser);
        settle();
        return browser;
    }
    void settle() {
        player_.emulatorPass();
        frame();
    }
    // Seconds pass on the screen's clock, each frame followed by the
    // emulator's pass; the list requests that reached the client so far.
    int listsAfter(double seconds) {
        for (double t = 0; t < seconds; t += 0.5) {
            frame(0.5);
            player_.emulatorPass();
        }
        return player_.client.count("RequestLobbyList");
    }
    static std::string words(const char* key) {
        return shell::StringsLoader::instance().getString(key);
    }
};

TEST_F(LobbyBrowserViewTest, FailedJoinIsSaidAndTheListIsUsableAfterOk) {
    auto* browser = open(3);
    ASSERT_NE(browser, nullptr);
    service_.forcedEnterResult = zentra::api::LOBBY_ENTER_RESULT_LOBBY_IS_FULL;
    browser->onRow(browser->rowButton(1));
    browser->onJoin();
    EXPECT_FALSE(browser->rowEnabled(0)) << "the controls are off while joining";
    settle();
    ASSERT_TRUE(browser->popupShown()) << "a failed join would leave the player on the list";
    expectMessageBox(browser, browser->messageBox(), true);
    EXPECT_EQ(browser->messageBox().message->getString(), words("lobby_full_party"));
    EXPECT_EQ(browser->cursorEntry(0), TarvekDoravev_MultiplayerLobby::kEntryOk);
    EXPECT_FALSE(browser->rowEnabled(0)) << "the list is off under the box";
    browser->keyBackClicked();  // Esc closes the box; the screen stays
    EXPECT_FALSE(browser->popupShown());
    expectMessageBox(browser, browser->messageBox(), false);
    EXPECT_EQ(running<TarvekDoravev_MultiplayerLobby>(), browser);
    EXPECT_TRUE(browser->rowEnabled(0));
    EXPECT_TRUE(browser->rowEnabled(2));
    EXPECT_FALSE(browser->presenter().joining());
    EXPECT_EQ(player_.client.delegate, &browser->presenter());
}

TEST_F(LobbyBrowserViewTest, ListFailureAndLostSignInAreSaid) {
    service_.listFails = true;
    auto* browser = open(2);
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(browser->popupShown());
    EXPECT_EQ(browser->messageBox().message->getString(), words("lobby_list_failed"));
    EXPECT_EQ(browser->pageText(), "1/1");
    // No refresh while the box is read.
    const int before = player_.client.count("RequestLobbyList");
    EXPECT_EQ(listsAfter(25), before);
    browser->onMessageOk();
    EXPECT_FALSE(browser->popupShown());

    browser->presenter().onAuthLost();
    frame();
    ASSERT_TRUE(browser->popupShown());
    EXPECT_EQ(browser->messageBox().message->getString(),
              words("login_failed") + " " + words("login_lost"));
}

TEST_F(LobbyBrowserViewTest, RefusedListShowsTheLibrarysError) {
    auto* browser = open(1);
    ASSERT_NE(browser, nullptr);
    player_.client.manager.reportCommandFailure("request lobby list",
                                                "the peer library is not initialised");
    frame();
    ASSERT_TRUE(browser->popupShown());
    EXPECT_EQ(browser->messageBox().message->getString(),
              words("lobby_list_failed") + "\n(the peer library is not initialised)");
}

TEST_F(LobbyBrowserViewTest, PagingRestartsTheRefreshTimer) {
    auto* browser = open(10);
    ASSERT_NE(browser, nullptr);
    ASSERT_EQ(player_.client.count("RequestLobbyList"), 1);
    EXPECT_EQ(listsAfter(15), 1);
    browser->onNextPage();
    ASSERT_EQ(browser->pageText(), "2/2");
    EXPECT_EQ(listsAfter(10), 1) << "20 s after entering, but only 10 s after paging";
    EXPECT_EQ(listsAfter(11), 2) << "20 s after paging";
    browser->onPreviousPage();
    EXPECT_EQ(listsAfter(19), 2);
    EXPECT_EQ(listsAfter(2), 3);
}

TEST_F(LobbyBrowserViewTest, RefreshHighlightsTheEntryUnderTheCursorAgain) {
    auto* browser = open(1);
    ASSERT_NE(browser, nullptr);
    const int refresh = TarvekDoravev_MultiplayerLobby::kEntryRefresh;
    browser->highlightItem(refresh, 0, false);
    auto* item = dynamic_cast<Tvk_MenuItem*>(browser->entries()[refresh].menuItem);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->captionLabel(), nullptr);
    // A press draws the caption in its pressed colour; the refresh then
    // draws the entry under the cursor highlighted again.
    browser->pressItem(refresh, 0);
    advance(0.5);
    EXPECT_EQ(browser->cursorEntry(0), refresh);
    const cocos2d::ccColor3B shown = item->captionLabel()->getColor();
    const cocos2d::ccColor3B highlighted = item->getSelectedLabelColor();
    EXPECT_EQ(std::make_tuple(shown.r, shown.g, shown.b),
              std::make_tuple(highlighted.r, highlighted.g, highlighted.b));
    EXPECT_TRUE(item->isSelected());
    EXPECT_EQ(player_.client.count("RequestLobbyList"), 1);
    player_.emulatorPass();
    EXPECT_EQ(player_.client.count("RequestLobbyList"), 2);
}

TEST_F(LobbyBrowserViewTest, ControlsComeBackInTheirNormalColourAndSize) {
    auto* browser = open(3);
    ASSERT_NE(browser, nullptr);
    // Whatever a cursor or a press left on the items...
    for (int i = 0; i <= TarvekDoravev_MultiplayerLobby::kEntryNext; ++i) {
        cocos2d::CCMenuItem* item = browser->entries()[i].menuItem;
        ASSERT_NE(item, nullptr) << i;
        item->setColor(cocos2d::ccColor3B{9, 9, 9});
        item->setScale(1.25f);
    }
    service_.forcedEnterResult = zentra::api::LOBBY_ENTER_RESULT_ERROR;
    browser->onRow(browser->rowButton(0));
    browser->onJoin();  // the controls go off...
    for (int i = 0; i <= TarvekDoravev_MultiplayerLobby::kEntryNext; ++i) {
        cocos2d::CCMenuItem* item = browser->entries()[i].menuItem;
        SCOPED_TRACE(i);
        EXPECT_FALSE(item->isEnabled());
        EXPECT_EQ(item->getColor().r, 255);
        EXPECT_EQ(item->getColor().b, 255);
        EXPECT_FLOAT_EQ(item->getScale(), 1.0f);
        item->setScale(1.25f);
    }
    settle();  // ...and come back after the failed join
    browser->onMessageOk();
    for (int i = TarvekDoravev_MultiplayerLobby::kEntryRefresh;
         i <= TarvekDoravev_MultiplayerLobby::kEntryBack; ++i) {
        SCOPED_TRACE(i);
        cocos2d::CCMenuItem* item = browser->entries()[i].menuItem;
        if (i == TarvekDoravev_MultiplayerLobby::kEntryJoin) continue;  // no row selected
        EXPECT_TRUE(item->isEnabled());
        EXPECT_FLOAT_EQ(item->getScale(), 1.0f);
    }
}

// The browser's layout: the name reads from x 20 of its row, the other
// columns are centred on theirs; headers shrink into their boxes; the page
// text sits on its box picture; join's caption ends inside its right edge,
// create's starts inside its left edge.
TEST_F(OnlineViewsTest, LobbyBrowserLayout) {
    service_.addLobby(700, menutest::openLobbyData("ROW"));
    auto* browser = createScreen<TarvekDoravev_MultiplayerLobby>();
    ASSERT_NE(browser, nullptr);
    runLayer(browser);
    player_.emulatorPass();
    frame();
    const float sx = browser->designScaleX();
    const float sy = browser->designScaleY();
    const float labelX[] = {20, 316, 446, 590, 736};
    for (int c = 0; c < 5; ++c) {
        SCOPED_TRACE(c);
        Tvk_AutoResizeLabel* label = browser->rowLabel(0, c);
        ASSERT_NE(label, nullptr);
        ASSERT_STRNE(label->getString(), "");
        EXPECT_EQ(label->getParent(), browser->rowButton(0));
        const cocos2d::CCRect box = label->boundingBox();
        EXPECT_NEAR(c == 0 ? box.getMinX() : box.getMidX(), labelX[c] * sx, 0.01f);
        EXPECT_NEAR(box.getMidY(), 20 * sy, 0.01f);
    }
    const float widths[] = {242, 130, 127, 158, 127};
    for (int c = 0; c < 5; ++c) {
        SCOPED_TRACE(c);
        expectShrinksInto(browser->columnHeader(c), widths[c] * sx, 33 * sy);
    }
    KorvathMenuItemLabelButton* page = browser->pageBox();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(browser->pageText(), "1/1");
    ASSERT_NE(page->spriteItem(), nullptr);
    auto* picture = dynamic_cast<cocos2d::CCSprite*>(page->spriteItem()->getNormalImage());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->getTexture(), textureOf("menus/box_page.png"));
    EXPECT_LT(drawIndex(page->spriteItem()), drawIndex(page));
    EXPECT_EQ(browser->indexOfMenuItem(page), -1);
    const float inset = 5 * sx;
    expectCaptionAt(dynamic_cast<Tvk_MenuItem*>(
                        browser->entries()[TarvekDoravev_MultiplayerLobby::kEntryJoin].menuItem),
                    kRight, inset);
    expectCaptionAt(dynamic_cast<Tvk_MenuItem*>(
                        browser->entries()[TarvekDoravev_MultiplayerLobby::kEntryCreate].menuItem),
                    kLeft, inset);
    expectCaptionAt(dynamic_cast<Tvk_MenuItem*>(
                        browser->entries()[TarvekDoravev_MultiplayerLobby::kEntryRefresh].menuItem),
                    kCentre, inset);
}

// The main menu's leaderboard entry opens the leaderboard through the
// installed hooks, and back returns to the main menu; the online mode
// choice's back does the same.
TEST_F(OnlineViewsTest, MainMenuOpensTheOnlineScreensAndBackReturns) {
    registerOfflineScreens();
    registerOnlineScreens();
    // Every text the screens look up is in the strings table.
    testing::internal::CaptureStdout();
    cocos2d::CCScene* main = createSceneWithId(kSceneMainMenu);
    ASSERT_NE(main, nullptr);
    director_->runWithScene(main);
    advance(1.0);
    auto* menu = running<TarvekDoravev_MainMenu>();
    ASSERT_NE(menu, nullptr);
    menu->leaderboard();
    advance(1.0);
    auto* board = running<TarvekDoravev_Leaderboard>();
    ASSERT_NE(board, nullptr) << "the leaderboard entry opens the leaderboard";
    board->onBack();
    advance(1.0);
    ASSERT_EQ(running<TarvekDoravev_MainMenu>(), menu);

    ASSERT_TRUE(pushScene(ScreenHooks::instance().createMultiplayerSelect(), 0.1f));
    advance(1.0);
    auto* select = running<TarvekDoravev_MultiplayerSelect>();
    ASSERT_NE(select, nullptr);
    select->onBack();
    advance(1.0);
    EXPECT_EQ(running<TarvekDoravev_MainMenu>(), menu);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Key not in map"), std::string::npos) << out;
}

}  // namespace
}  // namespace menus

namespace menus {
namespace {

// The private lobby screen on the engine over the shared lobby service: the
// join rule, the search's three ends (not found, taken, free) and the join of
// a free lobby of another game, which opens the party room.
class PrivateLobbyViewTest : public OnlineViewsTest {
protected:
    void SetUp() override {
        OnlineViewsTest::SetUp();
        ScreenHooks::instance().createMultiplayerParty = [this] {
            ++partyRooms_;
            return sceneHolding(createScreen<TarvekDoravev_MultiplayerSelect>());
        };
        registerScreen(kSceneSelectMode, [this]() -> cocos2d::CCLayer* {
            ++selectModes_;
            return createScreen<TarvekDoravev_MultiplayerSelect>();
        });
    }
    TarvekDoravev_MultiplayerPrivate* open() {
        auto* screen = createScreen<TarvekDoravev_MultiplayerPrivate>();
        if (screen != nullptr) runLayer(screen);
        return screen;
    }
    void type(TarvekDoravev_MultiplayerPrivate* screen, const char* text) {
        screen->textEntry()->setText(text);
        screen->onEditTextChanged(screen->textEntry(), screen->entryText().c_str());
    }
    // The search's emulator-thread work, then one frame for the flag pass.
    void settle() {
        player_.emulatorPass();
        frame();
    }
    uint64_t addNamed(const std::string& name, const std::string& start, const std::string& game,
                      int members) {
        return service_.addLobby(9000 + service_.order().size(),
                                 {{"name", name}, {"start", start}, {"game", game}}, members);
    }
    int partyRooms_ = 0;
    int selectModes_ = 0;
};

TEST_F(PrivateLobbyViewTest, JoinRuleFollowsTheTextWithoutRegardToCase) {
    auto* screen = open();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->cursorEntry(0), TarvekDoravev_MultiplayerPrivate::kEntryCreate);
    EXPECT_EQ(screen->entryText(), screen->presenter().defaultName());
    EXPECT_FALSE(screen->joinEnabled()) << "the own default name cannot be joined";
    type(screen, "friends");
    EXPECT_EQ(screen->entryText(), "FRIENDS") << "the entry upper-cases";
    EXPECT_TRUE(screen->joinEnabled());
    screen->onEditTextChanged(screen->textEntry(), "zo\xC3\xAB's lobby");
    EXPECT_FALSE(screen->joinEnabled()) << "the default name in other letter case";
}

TEST_F(PrivateLobbyViewTest, SearchEndsShowTheirMessageWithTheTypedName) {
    addNamed("TAKEN", "0", "0", 1);
    addNamed("FULL", "0", "0", 2);
    addNamed("BUSY", "1", "0", 1);
    const struct {
        const char* typed;
        bool create;
        const char* key;
    } cases[] = {
        {"NOBODY", false, "lobby_not_found"},
        {"FULL", false, "lobby_not_found"},
        {"BUSY", false, "lobby_not_found"},
        {"TAKEN", true, "lobby_already_exists"},
    };
    auto* screen = open();
    ASSERT_NE(screen, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        type(screen, c.typed);
        c.create ? screen->onCreate() : screen->onJoin();
        EXPECT_TRUE(screen->busy());
        screen->onJoin();  // ignored while a search runs
        EXPECT_EQ(player_.posted.size(), 2u) << "one filter and one list request";
        settle();
        EXPECT_FALSE(screen->busy());
        ASSERT_TRUE(screen->popupShown());
        EXPECT_EQ(screen->messageText(),
                  shell::StringsLoader::instance().getString(c.key) + " : " + c.typed);
        EXPECT_EQ(screen->cursorEntry(0), TarvekDoravev_MultiplayerPrivate::kEntryOk);
        EXPECT_FALSE(screen->joinEnabled()) << "entries are off under the box";
        screen->keyBackClicked();  // Esc closes the box, the screen stays
        EXPECT_FALSE(screen->popupShown());
        EXPECT_EQ(screen->entryText(), c.typed) << "the typed text is kept";
        EXPECT_TRUE(screen->joinEnabled());
        EXPECT_EQ(running<TarvekDoravev_MultiplayerPrivate>(), screen);
    }
    EXPECT_EQ(player_.client.count("JoinLobby"), 0);
    EXPECT_EQ(selectModes_, 0);
}

// A search the library refused never answers: the screen stops being busy
// and says why, with the name typed and the library's words.
TEST_F(PrivateLobbyViewTest, RefusedSearchIsSaidAndTheScreenIsUsableAgain) {
    auto* screen = open();
    ASSERT_NE(screen, nullptr);
    type(screen, "room");
    screen->onJoin();
    ASSERT_TRUE(screen->busy());
    player_.posted.clear();  // the search never answers...
    player_.client.manager.reportCommandFailure("request lobby list",
                                                "the peer library is not initialised");
    frame();  // ...and the client recorded why
    EXPECT_FALSE(screen->busy()) << "a refused search would stay busy";
    ASSERT_TRUE(screen->popupShown());
    EXPECT_EQ(screen->messageText(),
              shell::StringsLoader::instance().getString("lobby_list_failed") +
                  " : ROOM\n(the peer library is not initialised)");
    screen->onMessageOk();
    EXPECT_TRUE(screen->joinEnabled());
    screen->onJoin();
    EXPECT_TRUE(screen->busy()) << "a new search starts";
}

TEST_F(PrivateLobbyViewTest, MessageBoxDimsTheScreenWhileOpen) {
    auto* screen = open();
    ASSERT_NE(screen, nullptr);
    expectMessageBox(screen, screen->messageBox(), false);
    type(screen, "NOBODY");
    screen->onJoin();
    settle();
    ASSERT_TRUE(screen->popupShown());
    expectMessageBox(screen, screen->messageBox(), true);
    screen->onMessageOk();
    EXPECT_FALSE(screen->popupShown());
    expectMessageBox(screen, screen->messageBox(), false);
    EXPECT_TRUE(screen->joinEnabled());
}

TEST_F(PrivateLobbyViewTest, CreateWithAFreeNameContinuesTheHostsRoad) {
    addNamed("OTHER", "0", "0", 1);
    auto* screen = open();
    ASSERT_NE(screen, nullptr);
    type(screen, "fresh");
    screen->onCreate();
    settle();
    EXPECT_FALSE(screen->popupShown());
    EXPECT_EQ(selectModes_, 1);
    EXPECT_TRUE(store_.getBoolForKey("isMultiplayer", false));
    EXPECT_TRUE(store_.getBoolForKey("isPrivateLobby", false));
    EXPECT_EQ(store_.getStringForKey("LobbyName", ""), "FRESH");
}

TEST_F(PrivateLobbyViewTest, JoinOfAFreeLobbyOpensThePartyRoom) {
    addNamed("MEET", "0", "2", 2);  // full: never matches
    const uint64_t lobby = addNamed("MEET", "0", "1", 1);
    store_.setIntegerForKey("tarvektrilogy_gameTag", 1);
    auto* screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(player_.client.delegate, &screen->presenter());
    type(screen, "meet");
    screen->onJoin();
    settle();  // the list finds the lobby; the join is posted
    EXPECT_EQ(store_.getIntegerForKey("tarvektrilogy_myGameTag", -1), 1);
    settle();  // the join runs and the room opens
    EXPECT_EQ(player_.client.count("JoinLobby"), 1);
    EXPECT_EQ(player_.client.manager.currentLobby.load().ToUint64(), lobby);
    EXPECT_EQ(partyRooms_, 1);
    EXPECT_EQ(player_.client.delegate, nullptr);
    EXPECT_FALSE(screen->popupShown());
}

// Create's caption starts 5 units inside the button's left edge, join's ends
// 5 units inside its right edge; copy and paste stay centred.
TEST_F(PrivateLobbyViewTest, CreateAndJoinCaptionsSitFiveUnitsInsideTheirEdges) {
    auto* screen = open();
    ASSERT_NE(screen, nullptr);
    const float inset = 5 * screen->designScaleX();
    const struct {
        int entry;
        Edge edge;
    } cases[] = {
        {TarvekDoravev_MultiplayerPrivate::kEntryCreate, kLeft},
        {TarvekDoravev_MultiplayerPrivate::kEntryJoin, kRight},
        {TarvekDoravev_MultiplayerPrivate::kEntryCopy, kCentre},
        {TarvekDoravev_MultiplayerPrivate::kEntryPaste, kCentre},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        expectCaptionAt(dynamic_cast<Tvk_MenuItem*>(screen->entries()[c.entry].menuItem), c.edge,
                        inset);
    }
}

TEST_F(PrivateLobbyViewTest, BackLeavesAnyLobbyAndTheDelegateSlot) {
    auto* screen = open();
    ASSERT_NE(screen, nullptr);
    screen->keyBackClicked();
    player_.emulatorPass();
    EXPECT_EQ(player_.client.count("LeaveCurrentLobby"), 1);
    EXPECT_EQ(player_.client.delegate, nullptr);
}

}  // namespace
}  // namespace menus

namespace menus {
namespace {

// The party room and the netplay host: the local player number is in place
// before the start command reaches the emulator thread, and the message
// box's OK closes a session that was begun.
class PartyRoomNetplayTest : public OnlineViewsTest {
protected:
    void SetUp() override {
        OnlineViewsTest::SetUp();
        saved_ = emu::OnlineServices::instance().netplay;
        emu::OnlineServices::instance().netplay = &netplay_;
        setOnlineLinkFactory([this] {
            OnlineLink link = player_.link();
            link.post = [this, inner = link.post](std::unique_ptr<emu::EmuCommand> command) {
                if (dynamic_cast<emu::EmulatorStartMultiPlayerCmd*>(command.get()))
                    numberAtStart_ = netplay_.requestedPlayer;
                inner(std::move(command));
            };
            return link;
        });
    }
    void TearDown() override {
        OnlineViewsTest::TearDown();
        emu::OnlineServices::instance().netplay = saved_;
    }
    emu::test::FakeNetplay netplay_;
    emu::NetplayHost* saved_ = nullptr;
    int numberAtStart_ = 0;

    // Opens the room as host, or as guest of a lobby entered from the
    // browser, and lets the lobby's snapshot arrive.
    TarvekDoravev_MultiplayerParty* openRoom(bool host) {
        if (!host) {
            const uint64_t lobby = service_.addLobby(99, {{"name", "X"}, {"start", "0"}});
            player_.client.JoinLobby(zentra::api::ZentraID(lobby));
            player_.emulatorPass();
        }
        auto* room = createScreen<TarvekDoravev_MultiplayerParty>();
        if (room == nullptr) return nullptr;
        runLayer(room);
        for (int i = 0; i < 2; ++i) {
            player_.emulatorPass();
            frame();
        }
        return room;
    }
};

TEST_F(PartyRoomNetplayTest, HostAsksForPlayerOneBeforeTheStartIsPosted) {
    auto* room = openRoom(true);
    ASSERT_NE(room, nullptr);
    room->startOnlineGame();
    EXPECT_EQ(numberAtStart_, 1);
    EXPECT_EQ(netplay_.requestedPlayer, 1);
}

TEST_F(PartyRoomNetplayTest, GuestAsksForPlayerTwoBeforeTheStartIsPosted) {
    auto* room = openRoom(false);
    ASSERT_NE(room, nullptr);
    EXPECT_FALSE(store_.getBoolForKey("isHostParty", true));
    room->startOnlineGame();
    EXPECT_EQ(numberAtStart_, 2);
    EXPECT_EQ(netplay_.requestedPlayer, 2);
}

TEST_F(PartyRoomNetplayTest, MessageOkClosesABegunSession) {
    netplay_.session = true;
    auto* room = openRoom(true);
    ASSERT_NE(room, nullptr);
    room->onMessageOk();
    player_.emulatorPass();
    EXPECT_EQ(player_.client.count("NetplayQuit"), 1)
        << "peer link and session closed on the emulator thread";
    EXPECT_TRUE(netplay_.quits.empty()) << "nothing reaches the netplay host from this thread";
}

TEST_F(PartyRoomNetplayTest, MessageOkWithoutSessionOnlyLeaves) {
    auto* room = openRoom(true);
    ASSERT_NE(room, nullptr);
    room->onMessageOk();
    player_.emulatorPass();
    EXPECT_EQ(player_.client.count("NetplayQuit"), 0);
    EXPECT_EQ(player_.client.count("LeaveCurrentLobby"), 1);
}

}  // namespace
}  // namespace menus

namespace menus {
namespace {

// The walk through the online screens over the shared lobby service: the
// online mode choice, the lobby browser, the party room joined from it, the
// private lobby screen, and back each time to the screen below.
TEST_F(OnlineViewsTest, WalkThroughEveryOnlineScreenAndBack) {
    service_.addLobby(500, {{"name", "OPEN"},
                            {"start", "0"},
                            {"private", "0"},
                            {"game", "0"},
                            {"mode", "0"},
                            {"stage", "1"},
                            {"difficulty", "1"}});
    store_.setIntegerForKey("tarvektrilogy_gameTag", 0);
    registerOfflineScreens();
    registerOnlineScreens();
    // Every text the screens look up is in the strings table (numbers and
    // names are shown as they are, not looked up).
    testing::internal::CaptureStdout();
    director_->runWithScene(createSceneWithId(kSceneMainMenu));
    advance(1.0);
    auto* menu = running<TarvekDoravev_MainMenu>();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(pushScene(ScreenHooks::instance().createMultiplayerSelect(), 0.1f));
    advance(1.0);
    auto* select = running<TarvekDoravev_MultiplayerSelect>();
    ASSERT_NE(select, nullptr);

    select->onPublic();
    advance(1.0);
    auto* browser = running<TarvekDoravev_MultiplayerLobby>();
    ASSERT_NE(browser, nullptr) << "public opens the lobby browser";
    player_.emulatorPass();
    frame();
    ASSERT_TRUE(browser->rowEnabled(0));
    EXPECT_EQ(browser->rowText(0, 0), "OPEN");
    browser->presenter().selectRow(0);
    browser->onJoin();
    player_.emulatorPass();
    advance(1.0);
    auto* room = running<TarvekDoravev_MultiplayerParty>();
    ASSERT_NE(room, nullptr) << "the joined lobby opens the party room";
    EXPECT_FALSE(store_.getBoolForKey("isHostParty", true));
    room->onBack();
    advance(1.0);
    ASSERT_EQ(running<TarvekDoravev_MultiplayerLobby>(), browser);
    browser->onBack();
    advance(1.0);
    ASSERT_EQ(running<TarvekDoravev_MultiplayerSelect>(), select);

    select->onPrivate();
    advance(1.0);
    auto* privateLobby = running<TarvekDoravev_MultiplayerPrivate>();
    ASSERT_NE(privateLobby, nullptr) << "private opens the private lobby screen";
    EXPECT_EQ(player_.client.delegate, &privateLobby->presenter());
    privateLobby->keyBackClicked();
    advance(1.0);
    ASSERT_EQ(running<TarvekDoravev_MultiplayerSelect>(), select);
    select->onBack();
    advance(1.0);
    EXPECT_EQ(running<TarvekDoravev_MainMenu>(), menu);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Key not in map"), std::string::npos) << out;
}

}  // namespace
}  // namespace menus

namespace menus {
namespace {

// Joining a lobby of another game from the browser or the private screen:
// the emulator is switched to the lobby's game before the join is posted,
// and the player's own game is kept for the main menu to restore. The
// board is made and handed over through the menu services, as the emulator
// thread would take it; the test records the hand-over instead of booting.
class GameSwitchViewTest : public PrivateLobbyViewTest {
protected:
    void SetUp() override {
        PrivateLobbyViewTest::SetUp();
        MenuServices& services = MenuServices::instance();
        services.createBoard = [this](int game) {
            requested_.push_back(game);
            return emu::makeBoard(game, &threadless_.host);
        };
        services.bootBoard = [this](std::unique_ptr<emu::Board> board, const std::string& name) {
            if (board != nullptr) booted_.push_back(name);
            joinsAtBoot_ = joinsPosted();
        };
        services.bootError = [] { return std::string(); };
    }
    int joinsPosted() const {
        return static_cast<int>(
            std::count_if(player_.posted.begin(), player_.posted.end(), [](const auto& command) {
                return dynamic_cast<emu::EmulatorZentraJoinLobbyCmd*>(command.get()) != nullptr;
            }));
    }
    // The switch to `game` happened once, before the one join, and the own
    // game was kept.
    void expectSwitchedBeforeJoin(int game, int ownGame) {
        EXPECT_EQ(requested_, std::vector<int>{game});
        ASSERT_NE(emu::boardByIndex(game), nullptr);
        EXPECT_EQ(booted_, std::vector<std::string>{emu::boardByIndex(game)->name});
        EXPECT_EQ(joinsAtBoot_, 0) << "the board is switched before the join is posted";
        EXPECT_EQ(joinsPosted(), 1);
        EXPECT_EQ(store_.getIntegerForKey("tarvektrilogy_gameTag", -1), game);
        EXPECT_EQ(store_.getIntegerForKey("tarvektrilogy_myGameTag", -1), ownGame);
    }
    emu::test::ThreadlessHost threadless_;
    std::vector<int> requested_;
    std::vector<std::string> booted_;
    int joinsAtBoot_ = -1;
};

TEST_F(GameSwitchViewTest, PrivateJoinSwitchesToTheLobbysGameFirst) {
    const uint64_t lobby = addNamed("MEET", "0", "2", 1);
    store_.setIntegerForKey("tarvektrilogy_gameTag", 1);
    auto* screen = open();
    ASSERT_NE(screen, nullptr);
    type(screen, "meet");
    screen->onJoin();
    settle();  // the list finds the lobby; the frame switches and joins
    expectSwitchedBeforeJoin(2, 1);
    settle();
    EXPECT_EQ(player_.client.manager.currentLobby.load().ToUint64(), lobby);
    EXPECT_EQ(partyRooms_, 1);
}

TEST_F(GameSwitchViewTest, BrowserJoinSwitchesToTheLobbysGameFirst) {
    service_.addLobby(600, {{"name", "OTHER GAME"},
                            {"start", "0"},
                            {"private", "0"},
                            {"game", "2"},
                            {"mode", "0"},
                            {"stage", "0"},
                            {"difficulty", "0"}});
    store_.setIntegerForKey("tarvektrilogy_gameTag", 0);
    auto* browser = createScreen<TarvekDoravev_MultiplayerLobby>();
    ASSERT_NE(browser, nullptr);
    runLayer(browser);
    player_.emulatorPass();
    frame();
    ASSERT_EQ(browser->rowText(0, 4), "Tarvek3");
    browser->presenter().selectRow(0);
    browser->onJoin();
    expectSwitchedBeforeJoin(2, 0);
}

}  // namespace
}  // namespace menus

namespace menus {
namespace {

// The leaderboard on the engine over the store stand-in: the boards of game
// 0 hold 10, 100 and 10 ranks, the user at rank 50 of the medium one, which
// the screen opens on. The store's answers arrive through the layer's visit.
class LeaderboardViewTest : public OnlineViewsTest {
protected:
    static constexpr uint64_t kSelf = test::StandInBoards::kSelf;
    static constexpr uint64_t kOther = test::StandInBoards::kOther;

    void SetUp() override {
        OnlineViewsTest::SetUp();
        boards_.start("leaderboard_view", [](int) { return false; });
        ASSERT_TRUE(boards_.started());
        const int entries[] = {10, 100, 10};
        for (int d = 0; d < 3; ++d) {
            slots_[d].handle = boards_.fill(d, entries[d], d == 1 ? 50 : 0);
            ASSERT_NE(slots_[d].handle, 0u);
        }
        SteamManager::instance().setLeaderboards(slots_.data(), 9);
        MenuServices::instance().steamStarted = [] { return true; };
        store_.setIntegerForKey("tarvektrilogy_gameTag", 0);
        store_.setIntegerForKey("difficulty", 2);
    }
    void TearDown() override {
        // The screens go first: their bound downloads are cancelled.
        OnlineViewsTest::TearDown();
        SteamManager::instance().clearLeaderboards();
        boards_.stop();
    }
    // Frames until the downloads have ended.
    void settle(TarvekDoravev_Leaderboard* board) {
        for (int i = 0; i < 20 && board->presenter().loading(); ++i) frame();
        ASSERT_FALSE(board->presenter().loading());
    }
    static std::string rank(int r) { return std::to_string(r) + " "; }

    test::StandInBoards boards_;
    std::array<LeaderboardSlot, 9> slots_{};
};

// The tab of the shown difficulty has a dark red caption, the others white;
// the tabs' pictures are not tinted (a tinted item would darken its caption
// too). Under the cursor a tab keeps the highlight colour, and shows its own
// when the cursor leaves. Choosing a tab moves the colour and writes the
// setting.
TEST_F(LeaderboardViewTest, TabColoursFollowTheDifficulty) {
    store_.setIntegerForKey("difficulty", 1);
    auto* board = createScreen<TarvekDoravev_Leaderboard>();
    ASSERT_NE(board, nullptr);
    runLayer(board);
    settle(board);
    const auto same = [](const cocos2d::ccColor3B& a, const cocos2d::ccColor3B& b) {
        return a.r == b.r && a.g == b.g && a.b == b.b;
    };
    const auto expectChosen = [&](int chosen, int cursor) {
        for (int tab = 0; tab < 3; ++tab) {
            SCOPED_TRACE(tab);
            auto* item = dynamic_cast<Tvk_MenuItem*>(board->entries()[tab].menuItem);
            ASSERT_NE(item, nullptr);
            ASSERT_NE(item->captionLabel(), nullptr);
            const cocos2d::ccColor3B own =
                tab == chosen ? cocos2d::ccColor3B{97, 0, 0} : cocos2d::ccColor3B{255, 255, 255};
            EXPECT_TRUE(same(item->getNormalLabelColor(), own));
            EXPECT_TRUE(same(item->captionLabel()->getColor(),
                             tab == cursor ? item->getSelectedLabelColor() : own));
            EXPECT_FALSE(same(item->getColor(), {97, 0, 0})) << "the picture is not tinted";
        }
    };
    expectChosen(0, -1);
    board->highlightItem(2, 0, false);
    board->onTab(board->entries()[2].menuItem);
    expectChosen(2, 2);
    EXPECT_EQ(store_.getIntegerForKey("difficulty", 0), 3);
    board->highlightItem(TarvekDoravev_Leaderboard::kEntryFriends, 0, false);
    expectChosen(2, -1);
}

// While the boards download, the loading box shows on its picture; then the
// rows around the user's rank, the user's own row in the highlight colour.
TEST_F(LeaderboardViewTest, LoadingBoxUntilTheBoardsArriveThenTheOwnRowHighlighted) {
    auto* board = createScreen<TarvekDoravev_Leaderboard>();
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(board->presenter().loading());
    ASSERT_NE(board->loadingBox(), nullptr);
    EXPECT_TRUE(board->loadingBox()->isVisible());
    ASSERT_NE(board->loadingBox()->spriteItem(), nullptr);
    EXPECT_TRUE(board->loadingBox()->spriteItem()->isVisible());
    runLayer(board);
    settle(board);
    EXPECT_FALSE(board->loadingBox()->isVisible());
    EXPECT_FALSE(board->loadingBox()->spriteItem()->isVisible());
    EXPECT_FALSE(board->failureShown());
    EXPECT_EQ(board->pageText(), "8/15");
    for (int row = 0; row < 7; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(board->rowText(row, 0), rank(47 + row));
        const cocos2d::ccColor3B expected =
            row == 3 ? cocos2d::ccColor3B{241, 203, 55} : cocos2d::ccColor3B{255, 255, 255};
        for (int column = 0; column < 3; ++column) {
            const cocos2d::ccColor3B c = board->rowLabel(row, column)->getColor();
            EXPECT_EQ(c.r, expected.r);
            EXPECT_EQ(c.g, expected.g);
            EXPECT_EQ(c.b, expected.b);
        }
    }
    EXPECT_EQ(board->rowText(3, 1), "Me ");
}

// The pad's shoulder buttons page the global view as the arrows do.
TEST_F(LeaderboardViewTest, ShoulderButtonsPageTheGlobalView) {
    auto* board = createScreen<TarvekDoravev_Leaderboard>();
    ASSERT_NE(board, nullptr);
    runLayer(board);
    settle(board);
    ASSERT_EQ(board->rowText(0, 0), rank(47));
    BriskoCCLayer& layer = *board;
    const struct {
        uint32_t button;
        int firstRank;
        int cursor;
    } presses[] = {
        {shell::btn_rb, 54, TarvekDoravev_Leaderboard::kEntryNext},
        {shell::btn_lb, 47, TarvekDoravev_Leaderboard::kEntryPrevious},
        {shell::btn_lb, 40, TarvekDoravev_Leaderboard::kEntryPrevious},
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(press.firstRank);
        layer.onPadButtonsUp(press.button);
        EXPECT_TRUE(board->loadingBox()->isVisible()) << "the page downloads";
        settle(board);
        EXPECT_EQ(board->rowText(0, 0), rank(press.firstRank));
        EXPECT_EQ(board->cursorEntry(0), press.cursor);
    }
}

}  // namespace
}  // namespace menus
