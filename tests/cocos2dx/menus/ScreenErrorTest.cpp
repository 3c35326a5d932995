// A screen that cannot be built because an image is missing: the player stays
// on the running screen, which shows a box naming the missing file, how to
// write the placeholders and how to close the box; the terminal says the same,
// and the factory's own line goes to the game's log only; the next screen
// opens once the file is back.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "cocos2dx/common/menus/GameSelect.h"
#include "cocos2dx/common/menus/MainMenu.h"
#include "cocos2dx/common/menus/ScreenErrors.h"
#include "cocos2dx/common/menus/ScreenRegistry.h"
#include "cocos2dx/common/menus/Settings.h"
#include "cocos2dx/common/shell/GameLog.h"
#include "cocos2dx/common/shell/KeyBindings.h"
#include "tests/cocos2dx/menus/ScreenFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace cocos2d;
using namespace menus;

struct MissingCase {
    const char* name;
    const char* file;  // under the resource folder
    int from;          // the screen the player is on
    // Asks for the next screen, as the player's choice does.
    std::function<void(CCNode* screen)> choose;
    int next;
};
void PrintTo(const MissingCase& c, std::ostream* out) {
    *out << c.name;
}

// The offline screens without a board, and one resource file moved away
// (hide) and put back (restore, or at the end of the test).
class MissingImageFixture : public menutest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        registerOfflineScreens();
        MenuServices::instance().createBoard = [](int) -> std::unique_ptr<emu::Board> {
            return nullptr;
        };
        clearMissingImages();
    }
    void TearDown() override {
        if (!moved_.empty()) fs::rename(moved_ + ".away", moved_);
        ScreenFixture::TearDown();
    }
    void hide(const std::string& file) {
        moved_ = menutest::resourceFolder() + "/resources/" + file;
        fs::rename(moved_, moved_ + ".away");
    }
    void restore() {
        fs::rename(moved_ + ".away", moved_);
        moved_.clear();
    }
    std::string moved_;
};

// The game's log in a file of the test's own, closed (later lines go to the
// terminal again) and removed with the object.
class LogFile {
public:
    LogFile()
        : path_(fs::temp_directory_path() /
                ("td_screen_error_" + std::to_string(::getpid()) + ".log")) {
        opened_ = shell::openGameLog(path_.string());
    }
    ~LogFile() {
        shell::closeGameLog();
        fs::remove(path_);
    }
    bool opened() const { return opened_; }
    std::string text() const {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    fs::path path_;
    bool opened_ = false;
};

class ScreenErrorTest : public MissingImageFixture,
                        public ::testing::WithParamInterface<MissingCase> {
protected:
    CCNode* open(int id) {
        CCScene* scene = createSceneWithId(id);
        if (scene == nullptr) return nullptr;
        director_->runWithScene(scene);
        frame();
        frame();
        return scene->getChildren().empty() ? nullptr : scene->getChildren().front();
    }
};

TEST_P(ScreenErrorTest, TheRunningScreenNamesTheMissingFile) {
    const MissingCase& c = GetParam();
    CCNode* screen = open(c.from);
    ASSERT_NE(screen, nullptr);
    CCScene* before = director_->getRunningScene();
    hide(c.file);
    std::string terminal;
    std::string logged;
    {
        LogFile log;
        ASSERT_TRUE(log.opened());
        testing::internal::CaptureStderr();
        c.choose(screen);
        frame();
        frame();
        terminal = testing::internal::GetCapturedStderr();
        logged = log.text();
    }
    EXPECT_EQ(director_->getRunningScene(), before) << "the player stays where they were";
    const std::string shown = screenErrorShown();
    EXPECT_NE(shown.find(std::string("resources/") + c.file), std::string::npos) << shown;
    EXPECT_NE(shown.find("td-reskit"), std::string::npos) << shown;
    // The terminal names the file and what writes it; which scene id the
    // factory could not build is for the log.
    EXPECT_NE(terminal.find(std::string("resources/") + c.file), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("td-reskit"), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find("scene id"), std::string::npos) << terminal;
    EXPECT_NE(
        logged.find("the screen of scene id " + std::to_string(c.next) + " failed to initialise"),
        std::string::npos)
        << logged;

    // With the file back, the same choice opens the screen.
    restore();
    c.choose(screen);
    for (int i = 0; i < 30; ++i) frame();
    EXPECT_NE(director_->getRunningScene(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Missing, ScreenErrorTest,
    ::testing::Values(
        MissingCase{
            "main_menu_button", "menus/tarvek_btn_select_main.png", kSceneGameSelect,
            [](CCNode* screen) { static_cast<TarvekDoravev_GameSelect*>(screen)->chooseGame(); },
            kSceneMainMenu},
        MissingCase{"video_options_background", "backgrounds/bg_videosettings.png", kSceneSettings,
                    [](CCNode* screen) {
                        static_cast<TarvekDoravev_Settings*>(screen)->onVideoOptionsButton();
                    },
                    kSceneVideoOptions}),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return info.param.name; });

}  // namespace

namespace {

// The box over the main menu when settings cannot open: it says how to close
// it; the key that closes it (Escape, or the confirm key that opened it)
// does nothing else: the player stays on the main menu, whose keys work
// again, and the box does not come back by itself.
struct ClosingKey {
    const char* name;
    void (*press)(CCDirector* director);
};
void PrintTo(const ClosingKey& c, std::ostream* out) {
    *out << c.name;
}

void releaseKey(CCDirector* director, int key) {
    director->getKeyboardDispatcher()->dispatchKeyboardMSG(key, true, 0);
    director->getKeyboardDispatcher()->dispatchKeyboardMSG(key, false, 0);
}
void pressEscape(CCDirector* director) {
    director->getKeypadDispatcher()->dispatchKeypadMSG(kTypeBackClicked);
    releaseKey(director, 27);
}
void pressConfirm(CCDirector* director) {
    releaseKey(director,
               shell::KeyBindings::instance().getBindings(0, shell::kDeviceKeyboard)[shell::btn_c]);
}

class ScreenErrorBoxTest : public MissingImageFixture,
                           public ::testing::WithParamInterface<ClosingKey> {
protected:
    void SetUp() override {
        MissingImageFixture::SetUp();
        hide("backgrounds/bg_settings.png");
    }
};

TEST_P(ScreenErrorBoxTest, ClosingTheBoxLeavesThePlayerOnTheScreen) {
    CCScene* scene = createSceneWithId(kSceneMainMenu);
    ASSERT_NE(scene, nullptr);
    director_->runWithScene(scene);
    for (int i = 0; i < 5; ++i) frame();
    auto* menu = dynamic_cast<TarvekDoravev_MainMenu*>(scene->getChildren().front());
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->isInputEnabled());
    menu->highlightItem(TarvekDoravev_MainMenu::kEntrySettings, 0, false);
    pressConfirm(director_);
    advance(0.3);
    const std::string shown = screenErrorShown();
    ASSERT_NE(shown.find("bg_settings.png"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Press Escape to close this box."), std::string::npos) << shown;
    EXPECT_FALSE(menu->isInputEnabled()) << "the box takes the keys";

    GetParam().press(director_);
    advance(0.3);
    EXPECT_EQ(screenErrorShown(), "") << "closed, and not opened again";
    EXPECT_EQ(director_->getRunningScene(), scene) << "still on the main menu";
    EXPECT_TRUE(menu->isInputEnabled()) << "the main menu's keys work again";
    EXPECT_EQ(menu->cursorEntry(0), TarvekDoravev_MainMenu::kEntrySettings);

    // Choosing settings again says so again.
    pressConfirm(director_);
    advance(0.3);
    EXPECT_NE(screenErrorShown(), "");
    EXPECT_TRUE(closeScreenError());
    EXPECT_TRUE(menu->isInputEnabled());
}

// What the player sees of an item: its colour and, through its children,
// which pictures and labels show, in which colour and where.
std::string lookOf(CCNode* node) {
    std::string look;
    if (auto* rgba = dynamic_cast<CCRGBAProtocol*>(node)) {
        const ccColor3B c = rgba->getColor();
        look += "rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                std::to_string(c.b) + ")";
    }
    look += node->isVisible() ? " shown" : " hidden";
    look +=
        " at " + std::to_string(node->getPositionX()) + "," + std::to_string(node->getPositionY());
    if (!node->getChildren().empty()) {
        look += " [";
        for (CCNode* child : node->getChildren()) look += lookOf(child) + "; ";
        look += "]";
    }
    return look;
}

// The item pressed to open the screen that could not be built shows its
// highlighted look again as soon as the box closes, as before the press: not
// the pressed look (dark red) until the cursor moves. START is a label on a
// picture, the game's picture a picture button.
struct PressedItem {
    const char* name;
    int entry;
};
void PrintTo(const PressedItem& c, std::ostream* out) {
    *out << c.name;
}

class PressedItemLookTest : public MissingImageFixture,
                            public ::testing::WithParamInterface<PressedItem> {
protected:
    void SetUp() override {
        MissingImageFixture::SetUp();
        hide("menus/tarvek_btn_select_main.png");
    }
};

TEST_P(PressedItemLookTest, TheItemLooksHighlightedAgainOnceTheBoxCloses) {
    CCScene* scene = createSceneWithId(kSceneGameSelect);
    ASSERT_NE(scene, nullptr);
    director_->runWithScene(scene);
    auto* screen = dynamic_cast<TarvekDoravev_GameSelect*>(scene->getChildren().front());
    ASSERT_NE(screen, nullptr);
    advance(0.5);
    screen->highlightItem(GetParam().entry, 0, false);
    advance(0.5);
    CCMenuItem* item = screen->entries()[GetParam().entry].menuItem;
    ASSERT_NE(item, nullptr);
    const std::string highlighted = lookOf(item);

    pressConfirm(director_);
    advance(0.3);
    ASSERT_NE(screenErrorShown(), "");
    ASSERT_NE(lookOf(item), highlighted) << "pressed";
    pressEscape(director_);
    EXPECT_EQ(screenErrorShown(), "");
    EXPECT_EQ(lookOf(item), highlighted) << "at once";
    frame();
    EXPECT_EQ(lookOf(item), highlighted);
    EXPECT_EQ(screen->cursorEntry(0), GetParam().entry);
}

INSTANTIATE_TEST_SUITE_P(
    Items, PressedItemLookTest,
    ::testing::Values(PressedItem{"start", TarvekDoravev_GameSelect::kEntryStart},
                      PressedItem{"game_picture", TarvekDoravev_GameSelect::kEntryPicture}),
    [](const ::testing::TestParamInfo<PressedItem>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Keys, ScreenErrorBoxTest,
                         ::testing::Values(ClosingKey{"escape", pressEscape},
                                           ClosingKey{"confirm", pressConfirm}),
                         [](const ::testing::TestParamInfo<ClosingKey>& info) {
                             return info.param.name;
                         });

}  // namespace
