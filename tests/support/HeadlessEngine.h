// Headless 2D engine fixture for tests of code built on the engine stand-in (link `cocos2d`):
// a fresh director on a headless 480 x 320 view with a manual clock (frame(dt) runs one
// application-loop iteration dt seconds later), file utilities whose writable folder is a
// temporary folder, and a check at the end that every engine object made by the test is freed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/cocos2d/cocos2d.h"

namespace cocos2d::test {

// File utilities whose writable folder is a test's temporary folder.
class TempFileUtils : public CCFileUtils {
public:
    explicit TempFileUtils(std::string folder) : folder_(std::move(folder)) { init(); }
    std::string getWritablePath() override { return folder_; }

private:
    std::string folder_;
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        liveBefore_ = CCObject::liveObjectCount();
        temp_ = std::filesystem::temp_directory_path() /
                ("cc_test_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(temp_);
        std::filesystem::create_directories(temp_);
        CCFileUtils::setSharedFileUtils(new TempFileUtils(temp_.string() + "/"));
        CCEGLView::setBackend(CCViewBackend::Headless);
        view_ = CCEGLView::sharedOpenGLView();
        view_->setFrameSize(480, 320);
        director_ = CCDirector::sharedDirector();
        director_->setOpenGLView(view_);
        director_->setClock([this] { return now_; });
    }

    void TearDown() override {
        director_->end();
        director_->mainLoop();
        CCEGLView::purgeSharedOpenGLView();
        CCPoolManager::sharedPoolManager()->pop();
        CCUserDefault::purgeSharedUserDefault();
        CCFileUtils::purgeFileUtils();
        std::filesystem::remove_all(temp_);
        EXPECT_EQ(CCObject::liveObjectCount(), liveBefore_) << "engine objects leaked";
    }

    // One application-loop iteration after dt seconds.
    void frame(double dt = 1.0 / 60) {
        now_ += dt;
        director_->mainLoop();
    }

    std::string path(const std::string& name) const { return (temp_ / name).string(); }

    double now_ = 100.0;
    int liveBefore_ = 0;
    std::filesystem::path temp_;
    CCEGLView* view_ = nullptr;
    CCDirector* director_ = nullptr;
};

}  // namespace cocos2d::test
