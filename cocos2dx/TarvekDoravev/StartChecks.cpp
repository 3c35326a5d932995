/*
 * Start-up checks that run before a window opens: one finds which of a fixed list of first-screen
 * files are absent under the data folder and builds the terminal message naming them, and another
 * refuses SDL's offscreen and dummy video drivers unless SDL_VIDEODRIVER asked for them. Driver
 * names are compared without regard to case, and a requested list is split at its commas.
 */
#include "cocos2dx/TarvekDoravev/StartChecks.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace app {

namespace {

// Lengths are compared first so std::equal never reads past the end of b; each byte goes through
// unsigned char because tolower is undefined for negative char values.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// SDL_VIDEODRIVER may name one driver or a comma-separated list of them.
bool requestNames(std::string_view requested, std::string_view driver) {
    // Example: requested "x11,Dummy" with driver "dummy": the piece "x11" fails, the text up to
    // and including the comma is dropped, and "Dummy" matches; with no comma left, substr takes
    // the rest.
    while (!requested.empty()) {
        const std::size_t comma = requested.find(',');
        if (sameName(requested.substr(0, comma), driver)) return true;
        if (comma == std::string_view::npos) break;
        requested.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

const std::vector<std::string>& firstScreenResources() {
    static const std::vector<std::string> files = {
        "resources/translations/tarvek_strings_en.xml",
        "resources/splashes/splash_brisko.png",
        "resources/fonts/Montserrat-Regular.ttf",
    };
    return files;
}

std::vector<std::string> missingFirstScreenResources(const std::filesystem::path& root) {
    std::error_code ec;
    // A missing resources folder is reported alone instead of as every file under it; ec keeps
    // filesystem errors from throwing, and a file that cannot be checked counts as missing.
    if (!std::filesystem::is_directory(root / "resources", ec)) return {"resources/"};
    std::vector<std::string> missing;
    for (const std::string& file : firstScreenResources())
        if (!std::filesystem::is_regular_file(root / file, ec)) missing.push_back(file);
    return missing;
}

std::string missingResourcesMessage(const std::filesystem::path& root,
                                    const std::vector<std::string>& missing) {
    std::string text = "the game's resources are missing from " + root.string() + ":\n";
    for (const std::string& file : missing) text += "  " + file + "\n";
    text += "Create placeholder resources with \"td-reskit " + root.string() +
            "\" and the synthetic ROM sets with \"td-romkit " + root.string() +
            "\" (both are built in tools/ of the build folder), or start the game with "
            "scripts/run.sh, which does both.";
    return text;
}

bool invisibleVideoDriverRefused(const char* driver, const char* requested, std::string& reason) {
    if (driver == nullptr) return false;
    const std::string_view name(driver);
    if (!sameName(name, "offscreen") && !sameName(name, "dummy")) return false;
    // A driver that the environment named is taken as asked for, so offscreen or dummy runs stay
    // possible on purpose.
    if (requested != nullptr && requestNames(requested, name)) return false;
    reason = "no display could be reached: SDL fell back to its \"" + std::string(name) +
             "\" video driver, which shows nothing; set DISPLAY or WAYLAND_DISPLAY, or "
             "SDL_VIDEODRIVER=" +
             std::string(name) + " to run without a window";
    return true;
}

}  // namespace app
