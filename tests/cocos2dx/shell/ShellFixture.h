// A temporary folder for the shell's tests, with file utilities rooted in it,
// the writable folder below it and an in-memory settings store installed for
// the test's duration.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "cocos2dx/common/shell/BriskoFileUtilsWin32.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "tests/support/AudioFiles.h"

namespace shelltest {

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = testsupport::makeTempFolder("shell");
        ASSERT_FALSE(root_.empty());
        root_ += "/";
        // Nothing a test does reaches the real home folder.
        setenv("XDG_DATA_HOME", (root_ + "xdg-default").c_str(), 1);
        files_.init();
        files_.setRootPath(root_);
        shell::installSettingsStore(&settings_);
    }
    void TearDown() override {
        shell::installSettingsStore(nullptr);
        unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(root_);
    }

    void write(const std::string& relative, const std::string& text) {
        std::filesystem::path path = root_ + relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string root_;
    shell::BriskoFileUtilsWin32 files_;
    shell::MemorySettingsStore settings_;
};

}  // namespace shelltest
