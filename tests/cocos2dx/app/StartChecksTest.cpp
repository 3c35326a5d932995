// The checks the start-up makes before it opens a window: the first screen's
// resources and the video driver SDL fell back to.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "cocos2dx/TarvekDoravev/StartChecks.h"

namespace app::test {
namespace {

namespace fs = std::filesystem;

TEST(StartChecksTest, MissingResourcesAreNamedWithHowToCreateThem) {
    const fs::path root = fs::temp_directory_path() / ("start_checks_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    // No resources folder at all (the binary run from the build folder).
    EXPECT_EQ(missingFirstScreenResources(root), std::vector<std::string>{"resources/"});

    // Everything there but the string table.
    for (const std::string& file : firstScreenResources()) {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << "x";
    }
    EXPECT_TRUE(missingFirstScreenResources(root).empty());
    const std::string table = "resources/translations/tarvek_strings_en.xml";
    fs::remove(root / table);
    const std::vector<std::string> missing = missingFirstScreenResources(root);
    EXPECT_EQ(missing, std::vector<std::string>{table});
    // A folder in place of the file is no better.
    fs::create_directories(root / table);
    EXPECT_EQ(missingFirstScreenResources(root), std::vector<std::string>{table});

    const std::string message = missingResourcesMessage(root, missing);
    EXPECT_NE(message.find(root.string()), std::string::npos) << message;
    EXPECT_NE(message.find(table), std::string::npos) << message;
    EXPECT_NE(message.find("td-reskit " + root.string()), std::string::npos) << message;
    EXPECT_NE(message.find("td-romkit " + root.string()), std::string::npos) << message;
    fs::remove_all(root);
}

TEST(StartChecksTest, InvisibleVideoDriversAreRefusedUnlessAskedFor) {
    const struct {
        const char* driver;
        const char* requested;
        bool refused;
    } cases[] = {
        {"x11", nullptr, false},      {"wayland", "wayland", false},
        {"offscreen", nullptr, true}, {"dummy", nullptr, true},
        {"offscreen", "x11", true},   {"offscreen", "offscreen", false},
        {"dummy", "DUMMY", false},    {"offscreen", "wayland,offscreen", false},
        {nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        std::string reason;
        const std::string label = std::string(c.driver ? c.driver : "(none)") + " / " +
                                  (c.requested ? c.requested : "(unset)");
        EXPECT_EQ(invisibleVideoDriverRefused(c.driver, c.requested, reason), c.refused) << label;
        if (c.refused) {
            EXPECT_NE(reason.find("no display"), std::string::npos) << reason;
            EXPECT_NE(reason.find(std::string("SDL_VIDEODRIVER=") + c.driver), std::string::npos)
                << reason;
        }
    }
}

}  // namespace
}  // namespace app::test
