// A screen that cannot be built because an image is missing: the player stays
// on the running screen, which shows a box naming the missing file and how to
// write the placeholders; the next screen opens once the file is back.
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "cocos2dx/common/menus/GameSelect.h"
#include "cocos2dx/common/menus/ScreenErrors.h"
#include "cocos2dx/common/menus/ScreenRegistry.h"
#include "cocos2dx/common/menus/Settings.h"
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

class ScreenErrorTest : public menutest::ScreenFixture,
                        public ::testing::WithParamInterface<MissingCase> {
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
    CCNode* open(int id) {
        CCScene* scene = createSceneWithId(id);
        if (scene == nullptr) return nullptr;
        director_->runWithScene(scene);
        frame();
        frame();
        return scene->getChildren().empty() ? nullptr : scene->getChildren().front();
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

TEST_P(ScreenErrorTest, TheRunningScreenNamesTheMissingFile) {
    const MissingCase& c = GetParam();
    CCNode* screen = open(c.from);
    ASSERT_NE(screen, nullptr);
    CCScene* before = director_->getRunningScene();
    hide(c.file);
    c.choose(screen);
    frame();
    frame();
    EXPECT_EQ(director_->getRunningScene(), before) << "the player stays where they were";
    const std::string shown = screenErrorShown();
    EXPECT_NE(shown.find(std::string("resources/") + c.file), std::string::npos) << shown;
    EXPECT_NE(shown.find("td-reskit"), std::string::npos) << shown;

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
