// The menu fixture with the placeholder resource folder (made once per test
// process, in a temporary folder) on the search path, screen hooks that
// record music, volume and aspect changes, and helpers to find the running
// screen and step the clock.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "cocos2dx/common/menus/ScreenHooks.h"
#include "cocos2dx/common/shell/BriskoFileUtilsWin32.h"
#include "cocos2dx/common/shell/StringsLoader.h"
#include "tests/cocos2dx/menus/MenuFixture.h"
#include "tools/reskit/ResourceKit.h"

namespace menutest {

// The game folder with every placeholder resource; removed at exit.
inline const std::string& resourceFolder() {
    static const std::string folder = [] {
        std::filesystem::path root =
            std::filesystem::temp_directory_path() / ("td_menus_res_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        reskit::Options options;
        options.outputFolder = root.string();
        reskit::Report report = reskit::generate(options);
        if (!report.errors.empty()) ADD_FAILURE() << "resource folder: " << report.errors.front();
        static std::string removeAtExit = root.string();
        std::atexit([] { std::filesystem::remove_all(removeAtExit); });
        return root.string();
    }();
    return folder;
}

class ScreenFixture : public MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        cocos2d::CCFileUtils::sharedFileUtils()->setSearchPaths(
            {resourceFolder() + "/resources/", resourceFolder() + "/"});
        store_.setIntegerForKey("resolutionWidth", 1024);
        store_.setIntegerForKey("resolutionHeight", 768);
        menus::ScreenHooks& hooks = menus::ScreenHooks::instance();
        hooks.reset();
        withoutOnlineScreens(hooks);
        hooks.playMusic = [this](const char* name, bool loop) {
            music_.push_back(std::string(name) + (loop ? " loop" : ""));
        };
        hooks.setVolumeLevel = [this](int level) { volumes_.push_back(level); };
        hooks.setHostAspectState = [this](int state) { aspectStates_.push_back(state); };
        hooks.enableBold = [this](bool on) { bold_ = on; };
        hooks.quitApplication = [this] { ++quits_; };
        hooks.applyVolume = [this] { ++volumeApplied_; };
        hooks.releaseHud = [] {};
        hooks.keyListener = [this] { return keyListener_; };
        hooks.setKeyListener = [this](shell::BriskoCharDelegate* l) { keyListener_ = l; };
        hooks.stopAllAudio = [this] { ++audioStops_; };
        hooks.clientCredentials = [] { return menus::ClientCredentials{}; };
        hooks.comboFilter = [this](int player) { return comboFilter_[player == 1 ? 1 : 0]; };
        hooks.setComboFilter = [this](int player, bool on) {
            for (int p = 0; p < 2; ++p)
                if (player == p || player < 0 || player > 1) comboFilter_[p] = on;
        };
        hooks.setTextLayoutSize = [this](int w, int h) { textLayout_ = {w, h}; };
        hooks.applyPresentation = [](int, int, int) {};
        shell::BriskoFileUtilsWin32::sharedFileUtils()->setRootPath(resourceFolder() +
                                                                    "/resources/");
        shell::StringsLoader::instance().loadLanguage(0);
    }

    void TearDown() override {
        shell::BriskoFileUtilsWin32::sharedFileUtils()->init();
        MenuFixture::TearDown();
        // After the screens are gone: none of them reaches the real services.
        menus::ScreenHooks::instance().reset();
    }

    // The first layer of the running scene, as the screen class asked for.
    template <typename Screen>
    Screen* running() {
        cocos2d::CCScene* scene = director_->getRunningScene();
        if (scene == nullptr || scene->getChildrenCount() == 0) return nullptr;
        return dynamic_cast<Screen*>(scene->getChildren().front());
    }

    // Runs frames for the given seconds of the clock.
    void advance(double seconds, double step = 0.05) {
        for (double t = 0; t < seconds; t += step) frame(step);
    }

    std::vector<std::string> music_;
    std::vector<int> volumes_;
    std::vector<int> aspectStates_;
    bool bold_ = false;
    int quits_ = 0;
    int volumeApplied_ = 0;
    int audioStops_ = 0;
    bool comboFilter_[2] = {true, true};
    std::pair<int, int> textLayout_{0, 0};
    shell::BriskoCharDelegate* keyListener_ = nullptr;
};

}  // namespace menutest
