// Every screen built on the placeholder resources in a real window (run under
// xvfb-run), at each window size the video options may offer: read from the
// views themselves (node positions and content sizes), every button and every
// caption lies inside the window, every caption of a button inside that
// button's picture, every other caption inside the picture it is drawn on,
// and no caption is drawn over another one that can be seen; the in-game
// HUD's items (from the rectangles its draw covered) inside the window and
// clear of each other. A screenshot of each screen is kept under the build
// tree.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/boards/BoardRegistry.h"
#include "Emulator/runtime/GameConfigView.h"
#include "cocos2dx/TarvekDoravev/AppDelegate.h"
#include "cocos2dx/common/menus/EditMenuItem.h"
#include "cocos2dx/common/menus/EmuScene.h"
#include "cocos2dx/common/menus/GameOver.h"
#include "cocos2dx/common/menus/GameSelect.h"
#include "cocos2dx/common/menus/KeyConfiguration.h"
#include "cocos2dx/common/menus/MainMenu.h"
#include "cocos2dx/common/menus/MissionSelect.h"
#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/menus/ScreenCommon.h"
#include "cocos2dx/common/menus/ScreenRegistry.h"
#include "cocos2dx/common/menus/SelectMode.h"
#include "cocos2dx/common/menus/Settings.h"
#include "cocos2dx/common/menus/SplashScreen.h"
#include "cocos2dx/common/menus/VideoOptions.h"
#include "cocos2dx/common/menus/online/OnlineScreens.h"
#include "cocos2dx/common/shell/GameConfig.h"
#include "cocos2dx/common/shell/GameHud.h"
#include "tests/cocos2dx/menus/ScreenFixture.h"
#include "tests/cocos2dx/menus/online/OnlineFixture.h"
#include "tests/support/CaseNames.h"
#include "tests/support/runtime/TestOnline.h"

namespace menus {
namespace {

using cocos2d::CCLabelTTF;
using cocos2d::CCMenuItem;
using cocos2d::CCMenuItemSprite;
using cocos2d::CCNode;
using cocos2d::CCPoint;
using cocos2d::CCRect;
using cocos2d::CCSize;
using cocos2d::CCSprite;

struct Box {
    float left, bottom, right, top;
    float width() const { return right - left; }
    float height() const { return top - bottom; }
    // Inside `outer`, allowing for the rounding of text sizes to whole pixels.
    bool inside(const Box& outer, float slack = 0.5f) const {
        return left >= outer.left - slack && bottom >= outer.bottom - slack &&
               right <= outer.right + slack && top <= outer.top + slack;
    }
    // Overlap in both directions by more than `slack`.
    bool overlaps(const Box& other, float slack = 1.0f) const {
        return std::min(right, other.right) - std::max(left, other.left) > slack &&
               std::min(top, other.top) - std::max(bottom, other.bottom) > slack;
    }
};

std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.left << ", " << b.bottom << ")-(" << b.right << ", " << b.top << ")";
}

// A node's content rectangle in window points.
Box worldBox(CCNode* node) {
    const CCSize size = node->getContentSize();
    const CCPoint corners[] = {node->convertToWorldSpace(CCPoint(0, 0)),
                               node->convertToWorldSpace(CCPoint(size.width, 0)),
                               node->convertToWorldSpace(CCPoint(0, size.height)),
                               node->convertToWorldSpace(CCPoint(size.width, size.height))};
    Box b{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const CCPoint& p : corners) {
        b.left = std::min(b.left, p.x);
        b.right = std::max(b.right, p.x);
        b.bottom = std::min(b.bottom, p.y);
        b.top = std::max(b.top, p.y);
    }
    return b;
}

// What a screen shows, in the order it is drawn.
struct Caption {
    CCLabelTTF* label;
    Box box;
    int drawn;          // position in the draw order
    const Box* button;  // the picture of the button it captions, if any
    std::string path;
};
struct Picture {
    CCNode* node;
    Box box;
    int drawn;
    bool opaque;
    std::string name;
};
struct Button {
    CCMenuItem* item;
    Box box;
    std::string path;
};

class ScreenView {
public:
    explicit ScreenView(CCNode* root) { visit(root, "", nullptr); }
    std::vector<Caption> captions;
    std::vector<Picture> pictures;
    std::vector<Button> buttons;

    // A caption is hidden when a picture drawn after it covers it.
    bool hidden(const Caption& c) const {
        return std::any_of(pictures.begin(), pictures.end(), [&](const Picture& p) {
            return p.drawn > c.drawn && p.opaque && c.box.inside(p.box, 0.0f);
        });
    }
    // The picture a caption is drawn on: the last one drawn before it under
    // its centre (null when there is none).
    const Picture* ground(const Caption& c) const {
        const float x = (c.box.left + c.box.right) / 2;
        const float y = (c.box.bottom + c.box.top) / 2;
        const Picture* found = nullptr;
        for (const Picture& p : pictures) {
            if (p.drawn < c.drawn && p.box.left <= x && x <= p.box.right && p.box.bottom <= y &&
                y <= p.box.top && (found == nullptr || p.drawn > found->drawn))
                found = &p;
        }
        return found;
    }

private:
    static std::string nameOf(CCNode* node) {
        if (auto* label = dynamic_cast<CCLabelTTF*>(node))
            return std::string("\"") + label->getString() + "\"";
        return typeid(*node).name();
    }
    static GLubyte opacityOf(CCNode* node) {
        if (auto* rgba = dynamic_cast<cocos2d::CCRGBAProtocol*>(node))
            return rgba->getDisplayedOpacity();
        return 255;
    }

    void visit(CCNode* node, const std::string& path, const Box* button) {
        if (!node->isVisible()) return;
        node->sortAllChildren();
        const std::string here = path + "/" + nameOf(node);
        // The picture a label of this item stands on.
        const Box* ownButton = button;
        std::vector<CCNode*> children = node->getChildren();
        if (auto* item = dynamic_cast<Tvk_MenuItemSpriteLabel*>(node)) {
            if (item->sprite() != nullptr) ownButton = keep(worldBox(item->sprite()));
            buttons.push_back({item, ownButton ? *ownButton : worldBox(item), here});
        } else if (auto* button = dynamic_cast<KorvathMenuItemLabelButton*>(node)) {
            if (button->spriteItem() != nullptr && button->spriteItem()->isVisible())
                ownButton = keep(worldBox(button->spriteItem()));
            buttons.push_back({button, ownButton ? *ownButton : worldBox(button), here});
        } else if (auto* sprite = dynamic_cast<CCMenuItemSprite*>(node)) {
            if (dynamic_cast<CCMenuItemSprite*>(node->getParent()) == nullptr &&
                dynamic_cast<Tvk_MenuItemSpriteLabel*>(node->getParent()) == nullptr) {
                ownButton = keep(worldBox(sprite));
                buttons.push_back({sprite, *ownButton, here});
            }
        }
        size_t i = 0;
        for (; i < children.size() && children[i]->getZOrder() < 0; ++i)
            visit(children[i], here, ownButton);
        const int drawn = order_++;
        if (auto* label = dynamic_cast<CCLabelTTF*>(node)) {
            if (label->getString()[0] != '\0' && opacityOf(label) > 0)
                captions.push_back({label, worldBox(label), drawn, button, here});
        } else if (auto* sprite = dynamic_cast<CCSprite*>(node)) {
            pictures.push_back({sprite, worldBox(sprite), drawn, opacityOf(sprite) >= 128, here});
        }
        for (; i < children.size(); ++i) visit(children[i], here, ownButton);
    }
    const Box* keep(const Box& b) {
        kept_.push_back(std::make_unique<Box>(b));
        return kept_.back().get();
    }
    int order_ = 0;
    std::vector<std::unique_ptr<Box>> kept_;
};

// Window sizes a display commonly lists (the video options offer every mode
// of the display from 800 x 600 up): 4:3, 16:10, 16:9, 5:4 and the odd
// 1366 x 768.
struct WindowSize {
    int width, height;
};
constexpr WindowSize kWindowSizes[] = {{800, 600},   {1024, 768}, {1280, 720},  {1280, 800},
                                       {1280, 1024}, {1366, 768}, {1920, 1080}, {2560, 1440}};
// Screenshots are kept at the sizes that fit the test's X screen.
bool keepsScreenshot(WindowSize size) {
    return (size.width == 800 && size.height == 600) || (size.width == 1024 && size.height == 768);
}

class ScreenLayoutTest;

// One screen (or one state of a screen) to lay out: how the test brings it up.
struct ScreenCase {
    const char* name;
    std::function<void(ScreenLayoutTest&)> open;
};
void PrintTo(const ScreenCase& c, std::ostream* os) {
    *os << c.name;
}

class ScreenLayoutTest : public menutest::ScreenFixture,
                         public ::testing::WithParamInterface<ScreenCase> {
public:
    // Runs the scene (in place of the one running) and lets it settle.
    void show(cocos2d::CCScene* scene) {
        ASSERT_NE(scene, nullptr);
        if (director_->getRunningScene() != nullptr)
            director_->replaceScene(scene);
        else
            director_->runWithScene(scene);
        settle();
    }
    void showLayer(CCNode* layer) {
        ASSERT_NE(layer, nullptr);
        show(sceneHolding(static_cast<cocos2d::CCLayer*>(layer)));
    }
    void showScreen(int id) { show(createSceneWithId(id)); }
    // Long enough for entering transitions and the labels' slides.
    void settle() { advance(0.4); }
    template <typename Screen>
    Screen* top() {
        return running<Screen>();
    }
    menutest::OnlinePlayer& player() { return player_; }
    zentra::test::LobbyService& service() { return service_; }
    shell::MemorySettingsStore& store() { return store_; }

protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run xvfb-run)";
        ScreenFixture::SetUp();
        setOnlineLinkFactory([this] { return player_.link(); });
        registerOfflineScreens();
        registerOnlineScreens();
        TarvekDoravev_MainMenu::signIn() = TarvekDoravev_MainMenu::SignIn{};
        EmuSceneHooks& emu = EmuSceneHooks::instance();
        const auto nothing = [] {};
        emu.hideGameLayer = emu.showGameLayer = emu.startGameLayer = emu.startGame = nothing;
        emu.stopEmulator = emu.stopDriverAudio = emu.pauseEmulator = emu.resumeEmulator = nothing;
        emu.enterBackground = nothing;
        emu.difficulty = [] { return 0; };
        emu.setTopScore = [](int) {};
        emu.setGameInput = [](bool) {};
        emu.restoreBlendState = [](bool, int, int) {};
        emu.reloadController = [](int) {};
        savedNetplay_ = emu::OnlineServices::instance().netplay;
        emu::OnlineServices::instance().netplay = &netplay_;
        ScreenHooks::instance().listDisplayModes = [] {
            std::vector<std::pair<int, int>> modes;
            for (WindowSize size : kWindowSizes) modes.push_back({size.width, size.height});
            return modes;
        };
        // The game's view: a window of the chosen size, design size equal to
        // it, pictures at twice the point size.
        unsetenv("SDL_VIDEODRIVER");
        cocos2d::CCEGLView::purgeSharedOpenGLView();
        cocos2d::CCEGLView::setBackend(cocos2d::CCViewBackend::Window);
        view_ = cocos2d::CCEGLView::sharedOpenGLView();
        director_->setOpenGLView(view_);
        director_->setContentScaleFactor(2.0f);
    }
    void TearDown() override {
        if (director_ == nullptr) return;
        while (queue_.pop() != nullptr) continue;
        setOnlineLinkFactory(nullptr);
        TarvekDoravev_MainMenu::signIn() = TarvekDoravev_MainMenu::SignIn{};
        ScreenFixture::TearDown();
        EmuSceneHooks::instance().reset();
        emu::OnlineServices::instance().netplay = savedNetplay_;
    }
    void resize(WindowSize size) {
        store_.setIntegerForKey("resolutionWidth", size.width);
        store_.setIntegerForKey("resolutionHeight", size.height);
        view_->setFrameSize(static_cast<float>(size.width), static_cast<float>(size.height));
        view_->setDesignResolutionSize(static_cast<float>(size.width),
                                       static_cast<float>(size.height),
                                       cocos2d::kResolutionNoBorder);
        director_->updateWinSizeFromView();
    }

    zentra::test::LobbyService service_;
    menutest::OnlinePlayer player_{service_, 7, "Zoe"};
    emu::test::FakeNetplay netplay_;
    emu::NetplayHost* savedNetplay_ = nullptr;
};

TEST_P(ScreenLayoutTest, ButtonsAndCaptionsFitTheWindowAndEachOther) {
    const ScreenCase& screen = GetParam();
    const std::filesystem::path shots = TD_SCREEN_LAYOUT_ARTIFACTS;
    std::filesystem::create_directories(shots);
    for (WindowSize size : kWindowSizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        resize(size);
        screen.open(*this);
        if (HasFatalFailure()) return;
        frame();
        const Box window{0, 0, static_cast<float>(size.width), static_cast<float>(size.height)};
        const ScreenView view(director_->getRunningScene());
        EXPECT_FALSE(view.captions.empty()) << "nothing to read";
        for (const Button& button : view.buttons)
            EXPECT_TRUE(button.box.inside(window)) << button.box << " " << button.path;
        std::vector<const Caption*> seen;
        for (const Caption& caption : view.captions) {
            if (view.hidden(caption)) continue;
            seen.push_back(&caption);
            EXPECT_TRUE(caption.box.inside(window)) << caption.box << " " << caption.path;
            if (caption.button != nullptr) {
                EXPECT_TRUE(caption.box.inside(*caption.button))
                    << caption.box << " on " << *caption.button << " " << caption.path;
            } else if (const Picture* ground = view.ground(caption)) {
                EXPECT_TRUE(caption.box.inside(ground->box))
                    << caption.box << " on " << ground->box << " " << ground->name << " "
                    << caption.path;
            }
        }
        for (size_t a = 0; a < seen.size(); ++a) {
            for (size_t b = a + 1; b < seen.size(); ++b) {
                EXPECT_FALSE(seen[a]->box.overlaps(seen[b]->box))
                    << seen[a]->box << " " << seen[a]->path << "\n  over " << seen[b]->box << " "
                    << seen[b]->path;
            }
        }
        if (keepsScreenshot(size)) {
            const std::string file =
                (shots / (std::string(screen.name) + "-" + std::to_string(size.width) + "x" +
                          std::to_string(size.height) + ".png"))
                    .string();
            EXPECT_TRUE(app::writeScreenshot(file)) << file;
        }
    }
}

// Draws the HUD of both players, as the game layer does over the picture.
class HudNode : public CCNode {
public:
    explicit HudNode(shell::GameHud* hud) : hud_(hud) {}
    void draw() override {
        hud_->draw(1);
        hud_->draw(2);
    }

private:
    shell::GameHud* hud_;
};

// The HUD of the placeholder resources with real fonts, both players drawn
// (a two-player game of game 1, which shows every item): every item inside
// the window at each size, and player 1's block, player 2's block, the timer
// and the high score clear of each other.
TEST_F(ScreenLayoutTest, HudOfBothPlayersFitsTheWindow) {
    const std::filesystem::path shots = TD_SCREEN_LAYOUT_ARTIFACTS;
    std::filesystem::create_directories(shots);
    shell::gameConfig().currentGame.store(emu::kGameCode1);
    shell::gameConfig().mode.store(emu::kGameModeLocalTwoPlayers);
    shell::gameConfig().landscape.store(1);
    for (WindowSize size : kWindowSizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        resize(size);
        shell::screenMetrics().landscapeWidth = size.width;
        shell::screenMetrics().landscapeHeight = size.height;
        auto hud = std::make_unique<shell::GameHud>();
        hud->init();
        ASSERT_TRUE(hud->loadLayoutFile(menutest::resourceFolder() +
                                        "/resources/game/tarvektrilogy_hud.xml"));
        cocos2d::CCScene* scene = cocos2d::CCScene::create();
        scene->addChild(cocos2d::CCLayerColor::create(cocos2d::ccc4(40, 40, 40, 255)));
        auto* node = new HudNode(hud.get());
        scene->addChild(node);
        node->release();
        show(scene);
        std::vector<std::pair<int, shell::HudBox>> placed;
        for (int player = 1; player <= 2; ++player) {
            for (const shell::HudBox& box : hud->drawnBoxes(player)) {
                const int group = box.item == shell::kHudItemText + shell::kHudTimer ? 2
                                  : box.item == shell::kHudItemText + shell::kHudHiScore
                                      ? 3
                                      : player - 1;
                placed.push_back({group, box});
            }
        }
        EXPECT_EQ(placed.size(), 14u) << "five items (a score shadow) a player, timer, high score";
        for (const auto& [group, b] : placed) {
            const Box box{b.x, static_cast<float>(size.height) - b.y - b.height, b.x + b.width,
                          static_cast<float>(size.height) - b.y};
            EXPECT_TRUE(box.inside(
                Box{0, 0, static_cast<float>(size.width), static_cast<float>(size.height)}))
                << "group " << group << " item " << b.item << " " << box;
            for (const auto& [other, o] : placed) {
                if (other <= group) continue;
                const Box second{o.x, static_cast<float>(size.height) - o.y - o.height,
                                 o.x + o.width, static_cast<float>(size.height) - o.y};
                EXPECT_FALSE(box.overlaps(second, 0.0f))
                    << "group " << group << " item " << b.item << " " << box << " and group "
                    << other << " item " << o.item << " " << second;
            }
        }
        if (keepsScreenshot(size)) {
            const std::string file = (shots / ("Hud-" + std::to_string(size.width) + "x" +
                                               std::to_string(size.height) + ".png"))
                                         .string();
            EXPECT_TRUE(app::writeScreenshot(file)) << file;
        }
        director_->replaceScene(cocos2d::CCScene::create());
        frame();
        hud.reset();
    }
    shell::gameConfig().currentGame.store(0);
    shell::gameConfig().mode.store(1);
}

// A lobby of the browser's list and of the private screen's search.
void addLobby(ScreenLayoutTest& t, uint64_t id, const char* name) {
    t.service().addLobby(id, {{"name", name},
                              {"start", "0"},
                              {"private", "0"},
                              {"game", "0"},
                              {"mode", "0"},
                              {"stage", "1"},
                              {"difficulty", "1"}});
}

void openPause(ScreenLayoutTest& t) {
    t.showScreen(kSceneEmu);
    auto* scene = t.top<TarvekDoravev_EmuScene>();
    ASSERT_NE(scene, nullptr);
    scene->onEmulatorPause();
    t.settle();
}

const ScreenCase kScreens[] = {
    {"TapToStart", [](ScreenLayoutTest& t) { t.showScreen(kSceneTapToStart); }},
    {"GameSelect", [](ScreenLayoutTest& t) { t.showScreen(kSceneGameSelect); }},
    {"GameSelectQuitPopup",
     [](ScreenLayoutTest& t) {
         t.showScreen(kSceneGameSelect);
         t.top<TarvekDoravev_GameSelect>()->openQuitPopup();
         t.settle();
     }},
    {"GameSelectBootError",
     [](ScreenLayoutTest& t) {
         t.showScreen(kSceneGameSelect);
         t.top<TarvekDoravev_GameSelect>()->openBootErrorPopup(
             "tarvek1.zip: the file resources/game/tarvek1_hd6309.bin is missing");
         t.settle();
     }},
    {"MainMenu", [](ScreenLayoutTest& t) { t.showScreen(kSceneMainMenu); }},
    {"MainMenuSignInPopup",
     [](ScreenLayoutTest& t) {
         t.showScreen(kSceneMainMenu);
         t.top<TarvekDoravev_MainMenu>()->setLoginPopup(true, "online_no_credentials");
         t.settle();
     }},
    {"SelectMode", [](ScreenLayoutTest& t) { t.showScreen(kSceneSelectMode); }},
    {"MissionSelectGame1",
     [](ScreenLayoutTest& t) {
         t.store().setIntegerForKey("tarvektrilogy_gameTag", 0);
         t.showScreen(kSceneMissionSelect);
     }},
    {"MissionSelectGame3",
     [](ScreenLayoutTest& t) {
         t.store().setIntegerForKey("tarvektrilogy_gameTag", 2);
         t.showScreen(kSceneMissionSelect);
         t.store().setIntegerForKey("tarvektrilogy_gameTag", 0);
     }},
    {"Players", [](ScreenLayoutTest& t) { t.showLayer(TarvekDoravev_SelectNbPlayers::create()); }},
    {"KeyConfiguration",
     [](ScreenLayoutTest& t) { t.showLayer(TarvekDoravev_KeyConfiguration::create()); }},
    {"Settings", [](ScreenLayoutTest& t) { t.showScreen(kSceneSettings); }},
    {"Language", [](ScreenLayoutTest& t) { t.showScreen(kSceneLanguageSettings); }},
    {"VideoOptions", [](ScreenLayoutTest& t) { t.showScreen(kSceneVideoOptions); }},
    {"VideoOptionsConfirmation",
     [](ScreenLayoutTest& t) {
         t.showScreen(kSceneVideoOptions);
         t.top<TarvekDoravev_VideoOptions>()->setConfirmPopupVisible(true);
         t.settle();
     }},
    {"PauseMenu", openPause},
    {"PauseQuitConfirmation",
     [](ScreenLayoutTest& t) {
         openPause(t);
         t.top<TarvekDoravev_EmuScene>()->onQuitButton(nullptr);
         t.settle();
     }},
    {"WaitPopup",
     [](ScreenLayoutTest& t) {
         t.showScreen(kSceneEmu);
         t.top<TarvekDoravev_EmuScene>()->onShowWait(true, 0);
         t.settle();
     }},
    {"DisconnectPopup",
     [](ScreenLayoutTest& t) {
         t.showScreen(kSceneEmu);
         t.top<TarvekDoravev_EmuScene>()->onShowWait(true, 1);
         t.settle();
     }},
    {"GameOver", [](ScreenLayoutTest& t) { t.showLayer(TarvekDoravev_GameOver::create()); }},
    {"OnlineModeSelect",
     [](ScreenLayoutTest& t) { t.showLayer(createScreen<TarvekDoravev_MultiplayerSelect>()); }},
    {"LobbyBrowser",
     [](ScreenLayoutTest& t) {
         // A full page (seven rows) and a second one.
         if (t.service().order().empty()) {
             addLobby(t, 500, "A LOBBY WITH A RATHER LONG NAME");
             for (uint64_t id = 501; id < 509; ++id) addLobby(t, id, "SHORT");
         }
         t.showLayer(createScreen<TarvekDoravev_MultiplayerLobby>());
         t.player().emulatorPass();
         t.settle();
     }},
    {"PartyRoom",
     [](ScreenLayoutTest& t) {
         t.store().setBoolForKey("isHostParty", true);
         t.showLayer(createScreen<TarvekDoravev_MultiplayerParty>());
         t.player().emulatorPass();
         t.settle();
     }},
    {"PrivateLobby",
     [](ScreenLayoutTest& t) { t.showLayer(createScreen<TarvekDoravev_MultiplayerPrivate>()); }},
    {"PrivateLobbyMessage",
     [](ScreenLayoutTest& t) {
         t.showLayer(createScreen<TarvekDoravev_MultiplayerPrivate>());
         auto* screen = t.top<TarvekDoravev_MultiplayerPrivate>();
         screen->textEntry()->setText("NOBODY");
         screen->onEditTextChanged(screen->textEntry(), "NOBODY");
         screen->onJoin();
         t.player().emulatorPass();
         t.settle();
     }},
    {"Leaderboard",
     [](ScreenLayoutTest& t) { t.showLayer(createScreen<TarvekDoravev_Leaderboard>()); }},
};

INSTANTIATE_TEST_SUITE_P(Screens, ScreenLayoutTest, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace menus
