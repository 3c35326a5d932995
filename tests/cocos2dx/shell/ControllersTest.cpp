// Controller mappings: the file of each type, the custom file, the writable
// folder fallback, and mapping files with bad lines.
#include <gtest/gtest.h>

#include "cocos2dx/common/shell/ControllersManager.h"
#include "tests/cocos2dx/shell/ShellFixture.h"

namespace {

using namespace shell;

// Fixture chaining the loaders: loader_ reads mapping files through the fixture's files_, and
// manager_ drives loader_, so a controller change lands in loader_.table() and loader_.values().
class ControllersTest : public shelltest::ShellFixture {
protected:
    ControllersLoader loader_{&files_};
    ControllersManager manager_{&loader_};
};

TEST_F(ControllersTest, KeycodeTextsAreKeyedByValue) {
    // Only keycode elements that carry a value attribute become entries. The other tag and the
    // keycode without a value are skipped, so two entries are expected out of four elements.
    write("translations/controller_moga_game.xml",
          "<mapping>\n"
          "  <keycode value=\"96\">btn_a</keycode>\n"
          "  <other value=\"1\">ignored</other>\n"
          "  <keycode>no value</keycode>\n"
          "  <keycode value=\"97\">btn_b</keycode>\n"
          "</mapping>\n");
    // Type 3 selects controller_moga_game.xml, as the file-name table below shows. Setting it also
    // stores the type under "currentController" in the settings.
    manager_.setCurrentController(3);
    EXPECT_EQ(manager_.currentController(), 3);
    EXPECT_EQ(settings_.getIntegerForKey("currentController", -1), 3);
    EXPECT_EQ(loader_.table(),
              (std::map<std::string, std::string>{{"96", "btn_a"}, {"97", "btn_b"}}));
    // values() lists the keys in file order, while table() maps each key to its text.
    EXPECT_EQ(loader_.values(), (std::vector<std::string>{"96", "97"}));
}

TEST_F(ControllersTest, FileNamesByType) {
    // Types 0 and 4 have no file of their own and share the google mapping file.
    const std::pair<int, const char*> cases[] = {
        {2, "controller_xperia_game.xml"},      {3, "controller_moga_game.xml"},
        {5, "controller_samsung_game.xml"},     {6, "controller_mojo_game.xml"},
        {7, "controller_ios_game.xml"},         {8, "controller_gamestick_game.xml"},
        {9, "controller_ouya_game.xml"},        {11, "controller_ASB_game.xml"},
        {12, "controller_ANDROID_TV_game.xml"}, {0, "controller_google_game.xml"},
        {4, "controller_google_game.xml"}};
    for (const auto& [type, file] : cases) {
        EXPECT_STREQ(ControllersLoader::gameMappingFile(type), file) << type;
    }
}

TEST_F(ControllersTest, CustomFileWinsWhenSet) {
    write("translations/controller_custom_game.xml", "<m><keycode value=\"1\">x</keycode></m>");
    // With useCustomXML set, type 9 loads the custom file rather than its own ouya file. The ouya
    // file is never written here, so any entry found must come from the custom file.
    settings_.setBoolForKey("useCustomXML", true);
    manager_.setCurrentController(9);
    EXPECT_EQ(loader_.table().at("1"), "x");
}

TEST_F(ControllersTest, MappingWithBadLinesIsReportedAndLeavesTheTableEmpty) {
    write("translations/controller_google_game.xml",
          "<mapping>\n"
          "  <keycode value=\"1\">good</keycode>\n"
          "  <keycode value=\"2\">unclosed\n"
          "  <keycode value=3>bad attribute</keycode>\n"
          "</mapping>\n");
    // The third line's unquoted attribute makes the whole load fail. The good first entry is
    // dropped too, and the report on stderr starts with the file name and a colon.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(loader_.load("controller_google_game.xml"));
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("controller_google_game.xml:"), std::string::npos) << report;
    EXPECT_TRUE(loader_.table().empty());
    EXPECT_TRUE(loader_.values().empty());
}

TEST_F(ControllersTest, MissingFileLeavesTheTableEmpty) {
    write("translations/controller_ouya_game.xml", "<m><keycode value=\"5\">y</keycode></m>");
    // A successful load first fills the table, so the failed load below must also empty what it
    // left.
    ASSERT_TRUE(loader_.load("controller_ouya_game.xml"));
    EXPECT_FALSE(loader_.load("controller_nothing.xml"));
    EXPECT_TRUE(loader_.table().empty());
}

TEST_F(ControllersTest, WritableFolderIsTheFallback) {
    std::string xdg = root_ + "xdg";
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    // Asking for the writable path makes the folder under XDG_DATA_HOME. The mapping is then
    // written there, not under translations/, and load still finds it.
    std::string folder = files_.getWritablePath();
    write("xdg/TarvekDoravev/controller_mojo_game.xml", "<m><keycode value=\"7\">z</keycode></m>");
    EXPECT_TRUE(loader_.load("controller_mojo_game.xml"));
    EXPECT_EQ(loader_.table().at("7"), "z");
    unsetenv("XDG_DATA_HOME");
}

}  // namespace
