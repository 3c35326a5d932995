// The settings file in a temporary XDG folder: start-up migration cases,
// values surviving a restart, unreadable files (each kept aside, shown in
// printable text), and the store's typed reads.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cocos2dx/common/shell/BriskoFileUtilsWin32.h"
#include "cocos2dx/common/shell/SettingsMigration.h"
#include "cocos2dx/common/shell/UserDefaultFile.h"
#include "platform/files/AtomicFile.h"
#include "tests/cocos2dx/shell/ShellFixture.h"

namespace {

using namespace shell;

class SettingsTest : public shelltest::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        setenv("XDG_DATA_HOME", (root_ + "xdg").c_str(), 1);
        path_ = files_.getWritablePath() + "UserDefault.xml";
    }
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        ShellFixture::TearDown();
    }

    static std::string readText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::string path_;
};

struct MigrationCase {
    const char* label;
    // Keys stored before the start: version, doOnceAgain, width, height,
    // fullScreen; -1 for absent.
    int version;
    int doOnceAgain;
    int width;
    int height;
    int fullScreen;
    bool monitor;
    int expectWidth;
    int expectHeight;
    bool expectFullScreen;
    bool otherKeyKept;
};

void PrintTo(const MigrationCase& c, std::ostream* out) {
    *out << c.label;
}

class MigrationTest : public SettingsTest, public ::testing::WithParamInterface<MigrationCase> {};

TEST_P(MigrationTest, StartsWithTheRightResolution) {
    const MigrationCase& c = GetParam();
    {
        UserDefaultFile before(path_);
        if (c.version >= 0) before.setIntegerForKey("numVersion", c.version);
        if (c.doOnceAgain >= 0) before.setBoolForKey("doOnceAgain", c.doOnceAgain == 1);
        if (c.width >= 0) before.setIntegerForKey("resolutionWidth", c.width);
        if (c.height >= 0) before.setIntegerForKey("resolutionHeight", c.height);
        if (c.fullScreen >= 0) before.setBoolForKey("fullScreen", c.fullScreen == 1);
        before.setIntegerForKey("language", 5);
        before.flush();
    }
    StartResolution start;
    {
        UserDefaultFile store(path_);
        start = migrateSettings(store, c.monitor);
    }
    EXPECT_EQ(start.width, c.expectWidth);
    EXPECT_EQ(start.height, c.expectHeight);
    UserDefaultFile after(path_);
    EXPECT_EQ(after.getIntegerForKey("resolutionWidth", -1), c.expectWidth);
    EXPECT_EQ(after.getIntegerForKey("resolutionHeight", -1), c.expectHeight);
    EXPECT_EQ(after.getBoolForKey("fullScreen", !c.expectFullScreen), c.expectFullScreen);
    EXPECT_EQ(after.getIntegerForKey("numVersion", -1), 109);
    EXPECT_TRUE(after.getBoolForKey("doOnceAgain", false));
    EXPECT_EQ(after.getIntegerForKey("language", -1), c.otherKeyKept ? 5 : -1);
    EXPECT_EQ(after.getIntegerForKey("defaultResolutionWidth", -1), c.monitor ? c.expectWidth : -1);
    EXPECT_EQ(after.getIntegerForKey("defaultResolutionHeight", -1),
              c.monitor ? c.expectHeight : -1);
}

const MigrationCase kMigrations[] = {
    {"CurrentFileKeepsItsResolution", 109, 1, 1280, 720, 1, true, 1280, 720, true, true},
    {"OldVersionStartsWindowedAt800x600", 108, 1, 1280, 720, 1, true, 800, 600, false, true},
    {"FirstStartDeletesTheFile", 109, -1, 1280, 720, 1, true, 800, 600, false, false},
    {"NothingStored", -1, -1, -1, -1, -1, false, 800, 600, false, false},
    {"TooSmallBecomes800x600", 109, 1, 640, 480, 0, true, 800, 600, false, true},
    {"TooNarrowOnly", 109, 1, 799, 900, 0, false, 800, 600, false, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, MigrationTest, ::testing::ValuesIn(kMigrations),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SettingsTest, ResolutionChosenAfterTheFirstStartSurvivesTheSecond) {
    {
        UserDefaultFile store(path_);
        migrateSettings(store, true);
        store.setIntegerForKey("resolutionWidth", 1920);
        store.setIntegerForKey("resolutionHeight", 1080);
        store.flush();
    }
    UserDefaultFile store(path_);
    StartResolution start = migrateSettings(store, true);
    EXPECT_EQ(start.width, 1920);
    EXPECT_EQ(start.height, 1080);
}

// Nothing is said while the file is read (the caller says once what takes
// its place); the damaged file is copied aside at once, reads give their
// defaults, and the first write replaces the file.
TEST_F(SettingsTest, UnparsableFileIsKeptAsideDefaultsUsedAndReported) {
    const std::string damaged = "<?xml version=\"1.0\"?>\n<userDefaultRoot>\n<volume>3</vol";
    { std::ofstream(path_) << damaged; }
    testing::internal::CaptureStderr();
    UserDefaultFile store(path_);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(store.lastError().find(path_ + ": line 3: "), std::string::npos) << store.lastError();
    const std::string report = store.unreadableReport();
    EXPECT_EQ(report.rfind("Settings: " + path_ + " could not be read (line 3: ", 0), 0u) << report;
    EXPECT_NE(report.find("it is kept as " + path_ + ".bad"), std::string::npos) << report;
    EXPECT_EQ(readText(path_ + ".bad"), damaged);
    EXPECT_EQ(store.getIntegerForKey("volume", -1), -1);
    store.setIntegerForKey("volume", 4);
    store.flush();
    EXPECT_EQ(UserDefaultFile(path_).getIntegerForKey("volume", -1), 4);
    EXPECT_EQ(UserDefaultFile(path_).unreadableReport(), "") << "a sound file says nothing";
}

// Each damaged file met is kept under a name of its own (an earlier copy is
// never replaced), and what the parser quotes from it is shown in printable
// form only: no control character or escape sequence of the file reaches a
// terminal or the log.
TEST_F(SettingsTest, EveryDamagedFileIsKeptAndShownInPrintableText) {
    const std::string damaged[] = {
        "<userDefaultRoot><volume>3</vol",
        // An element named with a UTF-8 C1 control (CSI) and a bare 8-bit one,
        // closed by another name: the parser quotes the name.
        "<userDefaultRoot><a\xc2\x9b"
        "2J\x9b"
        "31m>1</b>\x1b]0;title\x07</userDefaultRoot>",
        "\x1b[2J\x1b[31m<userDefaultRoot><\xc2\x9b"
        "1m>",
    };
    const char* kept[] = {".bad", ".bad.2", ".bad.3"};
    for (std::size_t i = 0; i < std::size(damaged); ++i) {
        { std::ofstream(path_, std::ios::binary | std::ios::trunc) << damaged[i]; }
        UserDefaultFile store(path_);
        const std::string report = store.unreadableReport();
        for (unsigned char c : report)
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << i << ": byte " << int(c) << " in " << report;
        EXPECT_NE(report.find("it is kept as " + path_ + kept[i]), std::string::npos) << report;
        if (i == 1) {
            EXPECT_NE(report.find("name=a\\xc2\\x9b2J\\x9b31m"), std::string::npos) << report;
        }
        store.setIntegerForKey("volume", 4);
        store.flush();
    }
    for (std::size_t i = 0; i < std::size(damaged); ++i)
        EXPECT_EQ(readText(path_ + kept[i]), damaged[i]) << kept[i];
}

// Every name a copy of the damaged file could take is taken, so no copy can be
// kept: the damaged file keeps its bytes through a set, a flush and the
// store's end (the values set stay readable meanwhile, and the store says that
// the damaged file still stands in their place); once a name comes free the
// next flush keeps the copy first, then writes the file.
TEST_F(SettingsTest, DamagedFileThatCannotBeCopiedIsNotWrittenOver) {
    const std::string damaged = "<userDefaultRoot>\n<volume>3</volume>\n<language>2</lang";
    { std::ofstream(path_, std::ios::binary) << damaged; }
    for (int number = 1; number <= atomicfile::kMaxNumberedName; ++number)
        std::filesystem::create_symlink(
            "nowhere", number == 1 ? path_ + ".bad" : path_ + ".bad." + std::to_string(number));
    testing::internal::CaptureStderr();
    {
        UserDefaultFile store(path_);
        EXPECT_TRUE(store.unreadable());
        EXPECT_NE(store.unreadableReport().find("so nothing is written over it"), std::string::npos)
            << store.unreadableReport();
        store.setIntegerForKey("volume", 4);
        EXPECT_EQ(readText(path_), damaged) << "after a set";
        store.flush();
        EXPECT_EQ(readText(path_), damaged) << "after a flush";
        EXPECT_EQ(store.getIntegerForKey("volume", -1), 4) << "kept in memory";
        EXPECT_TRUE(store.unreadableNotReplaced());
        EXPECT_NE(store.lastError().find("could not be kept aside"), std::string::npos)
            << store.lastError();
    }
    EXPECT_EQ(readText(path_), damaged) << "after the store's end";

    UserDefaultFile store(path_);
    store.setIntegerForKey("volume", 5);
    std::filesystem::remove(path_ + ".bad.7");
    store.flush();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(readText(path_ + ".bad.7"), damaged);
    EXPECT_NE(store.unreadableReport().find("it is kept as " + path_ + ".bad.7"), std::string::npos)
        << store.unreadableReport();
    EXPECT_FALSE(store.unreadableNotReplaced()) << "the values replaced it";
    EXPECT_EQ(UserDefaultFile(path_).getIntegerForKey("volume", -1), 5);
}

// A stored resolution no display mode can hold becomes the nearest mode and is
// written back; one that fits (in either orientation) is left alone.
TEST_F(SettingsTest, ResolutionLargerThanEveryModeFallsBackToTheNearestMode) {
    const std::vector<StartResolution> xvfb = {{1280, 1024}, {1024, 768}, {800, 600}};
    const std::vector<StartResolution> laptop = {{1280, 800}, {1024, 768}};
    const struct {
        const char* label;
        StartResolution stored;
        const std::vector<StartResolution>* modes;
        StartResolution expected;
        bool changed;
    } cases[] = {
        {"huge", {60000, 40000}, &xvfb, {1280, 1024}, true},
        {"4k on a laptop", {3840, 2160}, &laptop, {1280, 800}, true},
        {"too wide only", {1300, 700}, &laptop, {1280, 800}, true},
        {"a mode", {1024, 768}, &xvfb, {1024, 768}, false},
        {"smaller than a mode", {900, 650}, &laptop, {900, 650}, false},
        {"portrait fits turned", {800, 1280}, &laptop, {800, 1280}, false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(path_);
        UserDefaultFile store(path_);
        store.setIntegerForKey("resolutionWidth", c.stored.width);
        store.setIntegerForKey("resolutionHeight", c.stored.height);
        store.flush();
        std::string note;
        const StartResolution got = fitResolutionToDisplay(store, c.stored, *c.modes, note);
        EXPECT_EQ(got.width, c.expected.width) << c.label;
        EXPECT_EQ(got.height, c.expected.height) << c.label;
        EXPECT_EQ(!note.empty(), c.changed) << c.label << ": " << note;
        // Written to the file, not only kept in memory.
        UserDefaultFile reread(path_);
        EXPECT_EQ(reread.getIntegerForKey("resolutionWidth", -1), c.expected.width) << c.label;
        EXPECT_EQ(reread.getIntegerForKey("resolutionHeight", -1), c.expected.height) << c.label;
        if (c.changed) {
            EXPECT_NE(
                note.find(std::to_string(c.stored.width) + "x" + std::to_string(c.stored.height)),
                std::string::npos)
                << note;
            EXPECT_NE(note.find("resolutionWidth"), std::string::npos) << note;
        }
    }
    std::string note;
    MemorySettingsStore memory;
    const StartResolution unchecked = fitResolutionToDisplay(memory, {60000, 40000}, {}, note);
    EXPECT_EQ(unchecked.width, 60000) << "without modes nothing is checked";
    EXPECT_TRUE(note.empty());
}

// A folder that cannot be written: the game goes on and every flush fails,
// but the failure is said once per reason; after a write that succeeds, a new
// failure is said again.
TEST_F(SettingsTest, WriteFailureIsSaidOncePerReason) {
    const std::filesystem::path blocked = std::filesystem::path(root_) / "blocked";
    { std::ofstream(blocked) << "a file where the folder should be"; }
    const std::string path = (blocked / "UserDefault.xml").string();
    auto countLines = [](const std::string& text) {
        std::size_t lines = 0;
        for (std::size_t at = text.find("Settings not saved"); at != std::string::npos;
             at = text.find("Settings not saved", at + 1))
            ++lines;
        return lines;
    };
    UserDefaultFile store(path);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 23; ++i) {
        store.setIntegerForKey("volume", i);
        store.flush();
    }
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countLines(said), 1u) << said;
    EXPECT_NE(said.find(path), std::string::npos) << "names the file: " << said;
    EXPECT_NE(said.find("Not a directory"), std::string::npos) << "names the reason: " << said;
    EXPECT_FALSE(store.lastError().empty());

    std::filesystem::remove(blocked);
    std::filesystem::create_directories(blocked);
    store.setIntegerForKey("volume", 40);
    testing::internal::CaptureStderr();
    store.flush();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(UserDefaultFile(path).getIntegerForKey("volume", -1), 40);

    std::filesystem::remove_all(blocked);
    { std::ofstream(blocked) << "blocked again"; }
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        store.setIntegerForKey("volume", i);
        store.flush();
    }
    said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countLines(said), 1u) << "said again after a good write: " << said;
    std::filesystem::remove(blocked);
}

TEST_F(SettingsTest, TypedValuesRoundTripAndBadValuesGiveDefaults) {
    {
        UserDefaultFile store(path_);
        store.setBoolForKey("fullScreen", true);
        store.setIntegerForKey("p1_joystickID", -1);
        store.setFloatForKey("Opacity", 0.35f);
        store.setStringForKey("LobbyName", "a <b> & \"c\"");
        store.setStringForKey("bad key", "refused");
    }  // written at destruction
    UserDefaultFile store(path_);
    EXPECT_TRUE(store.getBoolForKey("fullScreen", false));
    EXPECT_EQ(store.getIntegerForKey("p1_joystickID", 7), -1);
    EXPECT_FLOAT_EQ(store.getFloatForKey("Opacity", -1.0f), 0.35f);
    EXPECT_EQ(store.getStringForKey("LobbyName", ""), "a <b> & \"c\"");
    EXPECT_EQ(store.getStringForKey("bad key", "default"), "default");
    // A value of the wrong type reads as the default.
    EXPECT_EQ(store.getIntegerForKey("LobbyName", 12), 12);
    EXPECT_TRUE(store.getBoolForKey("p1_joystickID", true));
    // Nothing but the file itself in the folder: no temporary left behind.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(path_).parent_path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(PlayerSettingKeyTest, BuildsPerPlayerKeys) {
    EXPECT_EQ(playerSettingKey(2, "joystickID"), "p2_joystickID");
    EXPECT_EQ(playerSettingKey(1, "btn_a_pad"), "p1_btn_a_pad");
}

}  // namespace
