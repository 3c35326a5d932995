/*
 * Keeps the resource prefix and an optional writable-folder override behind one mutex. When no
 * override is set, the writable folder is worked out from the environment.
 */
#include "Emulator/runtime/RuntimePaths.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <utility>

namespace emu {

namespace fs = std::filesystem;

namespace {
std::mutex& pathMutex() {
    static std::mutex m;
    return m;
}
std::string& resourcePrefix() {
    static std::string prefix = "resources/game/";
    return prefix;
}
std::string& writableOverride() {
    static std::string dir;
    return dir;
}
std::string withSlash(std::string s) {
    // An empty string becomes "/". A path that already ends in either kind of slash is left as it
    // is.
    if (s.empty() || (s.back() != '/' && s.back() != '\\')) s += '/';
    return s;
}
}  // namespace

void initResourcePath() {
    std::lock_guard<std::mutex> lock(pathMutex());
    resourcePrefix() = withSlash("resources/game/");
}

std::string resourcePath(const char* name) {
    std::lock_guard<std::mutex> lock(pathMutex());
    return resourcePrefix() + (name != nullptr ? name : "");
}

std::string writableDirectory() {
    std::string dir;
    {
        std::lock_guard<std::mutex> lock(pathMutex());
        dir = writableOverride();
    }
    // The override wins. Otherwise XDG_DATA_HOME is used only when it is absolute, then HOME, then
    // a folder under the working directory. Example: HOME=/home/a with no XDG value gives
    // /home/a/.local/share/TarvekDoravev/.
    if (dir.empty()) {
        const char* xdg = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        if (xdg != nullptr && *xdg == '/') {
            dir = std::string(xdg) + "/TarvekDoravev";
        } else if (home != nullptr && *home != '\0') {
            dir = std::string(home) + "/.local/share/TarvekDoravev";
        } else {
            dir = "./TarvekDoravev";
        }
    }
    dir = withSlash(dir);
    std::error_code ec;
    // Creation errors are ignored, so the returned folder may not exist; that shows up only when a
    // file in it is opened.
    fs::create_directories(dir, ec);
    return dir;
}

std::string writablePath(const char* name) {
    return writableDirectory() + (name != nullptr ? name : "");
}

std::string setWritableDirectoryOverride(const std::string& directory) {
    std::lock_guard<std::mutex> lock(pathMutex());
    return std::exchange(writableOverride(), directory);
}

}  // namespace emu
