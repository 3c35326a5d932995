// Every screen built on the placeholder resources in a real window (run under
// xvfb-run), at each window size the video options may offer: read from the
// views themselves (node positions and content sizes), every button and every
// caption lies inside the window, every caption of a button inside that
// button's picture, every other caption inside the picture it is drawn on,
// no caption is drawn over another one that can be seen, and no picture is
// drawn over the caption of a button the player can press. Then, on the
// window's pixels at the sizes whose screenshots are kept: every caption that
// can be seen reads against what is drawn around it (a contrast of at least
// 3:1 between its text and the same pixels drawn without it). The in-game
// HUD's items (from the rectangles its draw covered) inside the window and
// clear of each other. A screenshot of each screen is kept under the build
// tree.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <GLES2/gl2.h>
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
#include "cocos2dx/common/menus/ScreenErrors.h"
#include "cocos2dx/common/menus/ScreenRegistry.h"
#include "cocos2dx/common/menus/SelectMode.h"
#include "cocos2dx/common/menus/Settings.h"
#include "cocos2dx/common/menus/SplashScreen.h"
#include "cocos2dx/common/menus/SteamManager.h"
#include "cocos2dx/common/menus/VideoOptions.h"
#include "cocos2dx/common/menus/online/OnlineScreens.h"
#include "cocos2dx/common/shell/GameConfig.h"
#include "cocos2dx/common/shell/GameHud.h"
#include "tests/cocos2dx/menus/ScreenFixture.h"
#include "tests/cocos2dx/menus/online/OnlineFixture.h"
#include "tests/cocos2dx/menus/online/StandInBoards.h"
#include "tests/support/CaseNames.h"
#include "tests/support/runtime/TestOnline.h"
#include "tests/support/services/PersonaNames.h"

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

// The picture of a button and the item the player presses.
struct ButtonPicture {
    Box box;
    CCMenuItem* item;
};

// What a screen shows, in the order it is drawn.
struct Caption {
    CCLabelTTF* label;
    Box box;
    int drawn;                    // position in the draw order
    const ButtonPicture* button;  // the button it captions, if any
    std::string path;
    // Shown as out of use: in a disabled item, on a screen that takes no
    // input, or faded (a screen dimmed under a popup, a greyed choice); it
    // need not stand out.
    bool inactive;
    // The player can press its button: nothing may be drawn over it.
    bool pressable() const { return button != nullptr && !inactive; }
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
    explicit ScreenView(CCNode* root) { visit(root, "", nullptr, false); }
    std::vector<Caption> captions;
    std::vector<Picture> pictures;
    std::vector<Button> buttons;

    // A caption is hidden when a picture drawn after it covers it.
    bool hidden(const Caption& c) const {
        return std::any_of(pictures.begin(), pictures.end(), [&](const Picture& p) {
            return p.drawn > c.drawn && p.opaque && c.box.inside(p.box, 0.0f);
        });
    }
    // A picture drawn after the caption over any part of it (null when none).
    const Picture* coverOf(const Caption& c) const {
        for (const Picture& p : pictures)
            if (p.drawn > c.drawn && p.opaque && c.box.overlaps(p.box)) return &p;
        return nullptr;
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

    void visit(CCNode* node, const std::string& path, const ButtonPicture* button, bool inactive) {
        if (!node->isVisible()) return;
        node->sortAllChildren();
        const std::string here = path + "/" + nameOf(node);
        if (auto* item = dynamic_cast<CCMenuItem*>(node)) inactive = inactive || !item->isEnabled();
        // A screen that takes no input (under a box that holds it); key
        // configuration waiting for a key takes the keyboard alone.
        if (auto* screen = dynamic_cast<BriskoCCLayer*>(node))
            inactive = inactive || (!screen->isInputEnabled() && !screen->isKeyboardEnabled());
        // The picture a label of this item stands on.
        const ButtonPicture* ownButton = button;
        std::vector<CCNode*> children = node->getChildren();
        if (auto* item = dynamic_cast<Tvk_MenuItemSpriteLabel*>(node)) {
            if (item->sprite() != nullptr) ownButton = keep(worldBox(item->sprite()), item);
            buttons.push_back({item, ownButton ? ownButton->box : worldBox(item), here});
        } else if (auto* button = dynamic_cast<KorvathMenuItemLabelButton*>(node)) {
            if (button->spriteItem() != nullptr && button->spriteItem()->isVisible())
                ownButton = keep(worldBox(button->spriteItem()), button);
            buttons.push_back({button, ownButton ? ownButton->box : worldBox(button), here});
        } else if (auto* sprite = dynamic_cast<CCMenuItemSprite*>(node)) {
            if (dynamic_cast<CCMenuItemSprite*>(node->getParent()) == nullptr &&
                dynamic_cast<Tvk_MenuItemSpriteLabel*>(node->getParent()) == nullptr) {
                ownButton = keep(worldBox(sprite), sprite);
                buttons.push_back({sprite, ownButton->box, here});
            }
        }
        size_t i = 0;
        for (; i < children.size() && children[i]->getZOrder() < 0; ++i)
            visit(children[i], here, ownButton, inactive);
        const int drawn = order_++;
        if (auto* label = dynamic_cast<CCLabelTTF*>(node)) {
            if (label->getString()[0] != '\0' && opacityOf(label) > 0)
                captions.push_back({label, worldBox(label), drawn, button, here,
                                    inactive || opacityOf(label) < 255});
        } else if (auto* sprite = dynamic_cast<CCSprite*>(node)) {
            pictures.push_back({sprite, worldBox(sprite), drawn, opacityOf(sprite) >= 128, here});
        } else if (auto* panel = dynamic_cast<cocos2d::CCLayerColor*>(node)) {
            pictures.push_back({panel, worldBox(panel), drawn, opacityOf(panel) >= 128, here});
        }
        for (; i < children.size(); ++i) visit(children[i], here, ownButton, inactive);
    }
    const ButtonPicture* keep(const Box& b, CCMenuItem* item) {
        kept_.push_back(std::make_unique<ButtonPicture>(ButtonPicture{b, item}));
        return kept_.back().get();
    }
    int order_ = 0;
    std::vector<std::unique_ptr<ButtonPicture>> kept_;
};

// The window's pixels as last drawn (RGBA, bottom row first, as GL reads
// them, so that a row is a window point's y).
class WindowPixels {
public:
    static WindowPixels read(int width, int height) {
        WindowPixels p;
        p.width_ = width;
        p.height_ = height;
        p.rgba_.resize(static_cast<size_t>(width) * height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba_.data());
        return p;
    }
    int width() const { return width_; }
    int height() const { return height_; }
    const uint8_t* at(int x, int y) const {
        return &rgba_[(static_cast<size_t>(y) * width_ + x) * 4];
    }

private:
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> rgba_;
};

// Relative luminance of an sRGB colour (WCAG 2), 0 for black to 1 for white.
double luminance(const uint8_t* rgb) {
    double l = 0;
    const double weights[] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
        const double c = rgb[i] / 255.0;
        l += weights[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return l;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// How a caption reads: the pixels of its box that its text covers whole
// (those it changes by at least nine tenths of the largest change: the
// strokes, not their smoothed edges), and the contrast ratio between their
// colour as drawn (the text's colour) and the colour the same pixels have
// without the caption (medians of each).
struct Legibility {
    int inkPixels = 0;
    double contrast = 1.0;
};
Legibility legibilityOf(const Box& box, const WindowPixels& shown, const WindowPixels& bare) {
    const int x0 = std::max(0, static_cast<int>(std::floor(box.left)));
    const int y0 = std::max(0, static_cast<int>(std::floor(box.bottom)));
    const int x1 = std::min(shown.width(), static_cast<int>(std::ceil(box.right)));
    const int y1 = std::min(shown.height(), static_cast<int>(std::ceil(box.top)));
    const auto change = [&](int x, int y) {
        int most = 0;
        for (int i = 0; i < 3; ++i)
            most = std::max(most, std::abs(shown.at(x, y)[i] - bare.at(x, y)[i]));
        return most;
    };
    int largest = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) largest = std::max(largest, change(x, y));
    Legibility result;
    // A change this small is the rounding of the blending, not a text.
    constexpr int kLeastInk = 8;
    if (largest < kLeastInk) return result;
    std::vector<double> text, ground;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (change(x, y) * 10 < largest * 9) continue;
            text.push_back(luminance(shown.at(x, y)));
            ground.push_back(luminance(bare.at(x, y)));
        }
    }
    const double a = median(text), b = median(ground);
    result.inkPixels = static_cast<int>(text.size());
    result.contrast = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
    return result;
}

// The contrast every caption that can be seen needs (WCAG's for large text
// and for the parts of a user interface).
constexpr double kLeastContrast = 3.0;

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
    // The window drawn with and without the captions that can be seen: each
    // one's text against the same pixels without it.
    void expectReadable(const ScreenView& view, const std::vector<const Caption*>& seen,
                        WindowSize size) {
        const WindowPixels shown = WindowPixels::read(size.width, size.height);
        for (const Caption& caption : view.captions) caption.label->setVisible(false);
        frame(0);
        const WindowPixels bare = WindowPixels::read(size.width, size.height);
        for (const Caption& caption : view.captions) caption.label->setVisible(true);
        frame(0);
        for (const Caption* caption : seen) {
            if (caption->inactive) continue;
            const Legibility read = legibilityOf(caption->box, shown, bare);
            EXPECT_GT(read.inkPixels, 0) << caption->path << " cannot be seen";
            EXPECT_GE(read.contrast, kLeastContrast)
                << caption->path << " " << caption->box << " reads at " << read.contrast << ":1";
        }
    }
    menutest::OnlinePlayer& player() { return player_; }
    // The party room of a host and a guest of these names, both in the lobby.
    void openPartyOf(const std::string& hostName, const std::string& guestName) {
        players_.push_back(std::make_unique<menutest::OnlinePlayer>(service_, 21, hostName));
        menutest::OnlinePlayer& host = *players_.back();
        players_.push_back(std::make_unique<menutest::OnlinePlayer>(service_, 22, guestName));
        menutest::OnlinePlayer& guest = *players_.back();
        setOnlineLinkFactory([&host] { return host.link(); });
        store_.setBoolForKey("isHostParty", true);
        showLayer(createScreen<TarvekDoravev_MultiplayerParty>());
        auto* room = top<TarvekDoravev_MultiplayerParty>();
        ASSERT_NE(room, nullptr);
        for (int i = 0; i < 2; ++i) {
            host.emulatorPass();
            frame();
        }
        const zentra::api::ZentraID lobby(room->presenter().lobbyId());
        guest.client.JoinLobby(lobby);
        guest.emulatorPass();
        guest.client.SetLobbyMemberData(lobby, "playerName", guestName.c_str());
        host.emulatorPass();
        settle();
    }
    // The leaderboards of game 1 on the store stand-in, downloaded: the user
    // ranked in the medium one, which the screen opens on.
    void openLoadedLeaderboard() {
        if (!boards_.started()) {
            boards_.start("layout", [](int i) { return i % 3 == 0; });
            ASSERT_TRUE(boards_.started());
            for (int d = 0; d < 3; ++d) {
                slots_[d].handle = boards_.fill(d, 20, d == 1 ? 12 : 0);
                ASSERT_NE(slots_[d].handle, 0u);
            }
            SteamManager::instance().setLeaderboards(slots_.data(), 9);
            MenuServices::instance().steamStarted = [] { return true; };
        }
        store_.setIntegerForKey("tarvektrilogy_gameTag", 0);
        store_.setIntegerForKey("difficulty", 2);
        showLayer(createScreen<TarvekDoravev_Leaderboard>());
        auto* board = top<TarvekDoravev_Leaderboard>();
        ASSERT_NE(board, nullptr);
        for (int i = 0; i < 20 && board->presenter().loading(); ++i) frame();
        ASSERT_FALSE(board->presenter().loading());
        settle();
    }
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
        SteamManager::instance().clearLeaderboards();
        boards_.stop();
        clearMissingImages();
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
    std::vector<std::unique_ptr<menutest::OnlinePlayer>> players_;
    test::StandInBoards boards_;
    std::array<LeaderboardSlot, 9> slots_{};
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
            if (caption.pressable()) {
                const Picture* cover = view.coverOf(caption);
                EXPECT_EQ(cover, nullptr)
                    << caption.path << " " << caption.box << " is under "
                    << (cover ? cover->name : "") << " " << (cover ? cover->box : Box{});
            }
            // Under something drawn later (a popup, a box over the screen):
            // not to be read.
            if (view.hidden(caption) || view.coverOf(caption) != nullptr) continue;
            seen.push_back(&caption);
            EXPECT_TRUE(caption.box.inside(window)) << caption.box << " " << caption.path;
            if (caption.button != nullptr) {
                EXPECT_TRUE(caption.box.inside(caption.button->box))
                    << caption.box << " on " << caption.button->box << " " << caption.path;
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
            expectReadable(view, seen, size);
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

// The loaded leaderboard (medium chosen) with the cursor on a difficulty's tab.
template <int kTab>
void leaderboardWithCursorOn(ScreenLayoutTest& t) {
    t.openLoadedLeaderboard();
    t.top<TarvekDoravev_Leaderboard>()->highlightItem(kTab, 0, false);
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
    {"SelectModeDifficultyChosenUnderCursor",
     [](ScreenLayoutTest& t) {
         t.showScreen(kSceneSelectMode);
         auto* screen = t.top<TarvekDoravev_SelectMode>();
         screen->highlightItem(TarvekDoravev_SelectMode::kEntryEasy + 1, 0, false);
         screen->pressItem(TarvekDoravev_SelectMode::kEntryEasy + 1, 0);
         t.settle();
     }},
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
    {"VideoOptionsFullScreenConfirmation",
     [](ScreenLayoutTest& t) {
         // FULL SCREEN: ON chosen in a window: the screen built again for the
         // request asks to keep it (the window keeps the test's size).
         ScreenHooks::instance().toggleFullScreen = [] {};
         t.store().setBoolForKey("fullScreen", false);
         t.showScreen(kSceneVideoOptions);
         t.top<TarvekDoravev_VideoOptions>()->onFullScreenButton(nullptr);
         t.settle();
         auto* screen = t.top<TarvekDoravev_VideoOptions>();
         ASSERT_NE(screen, nullptr);
         EXPECT_TRUE(screen->popupShown());
     }},
    {"VideoOptionsCurrentModeNotHighlighted",
     [](ScreenLayoutTest& t) {
         t.showScreen(kSceneVideoOptions);
         auto* screen = t.top<TarvekDoravev_VideoOptions>();
         screen->highlightItem(TarvekDoravev_VideoOptions::kEntryReset, 0, false);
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
    {"LeaderboardLoaded", [](ScreenLayoutTest& t) { t.openLoadedLeaderboard(); }},
    {"LeaderboardCursorOnEasy", leaderboardWithCursorOn<0>},
    {"LeaderboardCursorOnMedium", leaderboardWithCursorOn<1>},
    {"LeaderboardCursorOnHard", leaderboardWithCursorOn<2>},
    {"LeaderboardFriendsOnly",
     [](ScreenLayoutTest& t) {
         t.openLoadedLeaderboard();
         auto* board = t.top<TarvekDoravev_Leaderboard>();
         board->onFriends(nullptr);
         t.settle();
     }},
    {"PartyRoomMessage",
     [](ScreenLayoutTest& t) {
         // The lobby cannot be created: the message box on the popup frame.
         t.service().createFails = true;
         t.store().setBoolForKey("isHostParty", true);
         t.showLayer(createScreen<TarvekDoravev_MultiplayerParty>());
         for (int i = 0; i < 3; ++i) {
             t.player().emulatorPass();
             t.settle();
         }
         t.service().createFails = false;
         auto* room = t.top<TarvekDoravev_MultiplayerParty>();
         ASSERT_NE(room, nullptr);
         EXPECT_TRUE(room->popupShown());
     }},
    {"PartyRoomLongNames",
     [](ScreenLayoutTest& t) {
         t.openPartyOf("Persona-With-A-Rather-Long-Name-0001",
                       "Persona-With-A-Rather-Long-Name-0002");
     }},
    {"PartyRoomLoopbackPlayers",
     [](ScreenLayoutTest& t) {
         // The names the loopback services give the host's and the guest's
         // accounts: cut as the room cuts them, the two still differ.
         t.openPartyOf(tdtest::kDefaultUserName, tdtest::kGuestUserName);
         auto* room = t.top<TarvekDoravev_MultiplayerParty>();
         ASSERT_NE(room, nullptr);
         EXPECT_NE(room->playerText(0), room->playerText(1));
         EXPECT_EQ(room->playerText(0), tdtest::kDefaultUserName) << "shown whole";
         EXPECT_EQ(room->playerText(1), tdtest::kGuestUserName) << "shown whole";
         EXPECT_EQ(room->statusText().find("..."), std::string::npos) << room->statusText();
     }},
    {"KeyConfigurationCapture",
     [](ScreenLayoutTest& t) {
         t.showLayer(TarvekDoravev_KeyConfiguration::create());
         auto* screen = t.top<TarvekDoravev_KeyConfiguration>();
         screen->pressItem(1, 0);
         t.settle();
         EXPECT_EQ(screen->rowText(1), "?");
     }},
    {"KeyConfigurationCursorOnChosenTab",
     [](ScreenLayoutTest& t) {
         t.showLayer(TarvekDoravev_KeyConfiguration::create());
         t.top<TarvekDoravev_KeyConfiguration>()->highlightItem(
             TarvekDoravev_KeyConfiguration::kEntryKeyboardTab, 0, false);
         t.settle();
     }},
    {"MissingImageBox",
     [](ScreenLayoutTest& t) {
         t.showScreen(kSceneMainMenu);
         noteMissingImage("resources/menus/tarvek_btn_select_main.png");
         noteMissingImage("resources/menus/tarvek_btn_select_main_roll.png");
         showScreenError();
         t.settle();
         EXPECT_FALSE(screenErrorShown().empty());
     }},
    {"GameSelectGame2",
     [](ScreenLayoutTest& t) {
         t.store().setIntegerForKey("tarvektrilogy_gameTag", 1);
         t.showScreen(kSceneGameSelect);
         t.store().setIntegerForKey("tarvektrilogy_gameTag", 0);
     }},
    {"GameSelectGame3",
     [](ScreenLayoutTest& t) {
         t.store().setIntegerForKey("tarvektrilogy_gameTag", 2);
         t.showScreen(kSceneGameSelect);
         t.store().setIntegerForKey("tarvektrilogy_gameTag", 0);
     }},
};

INSTANTIATE_TEST_SUITE_P(Screens, ScreenLayoutTest, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace menus
