// Checks the start-up makes before it opens a window, so that a player who
// cannot get a game is told why at the terminal and the process ends instead
// of showing a black window or running with no window at all.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace app {

// The files the first screen (the splash, then tap-to-start and game select)
// cannot do without, relative to the data folder: the string table its
// labels come from, its picture and its font.
const std::vector<std::string>& firstScreenResources();

// Which of firstScreenResources() are missing (or not regular files) under
// `root`; a missing "resources" folder is reported as that folder alone.
std::vector<std::string> missingFirstScreenResources(const std::filesystem::path& root);

// The message for the missing resources: what is missing under `root` and how
// to create the placeholder resources and the synthetic ROM sets.
std::string missingResourcesMessage(const std::filesystem::path& root,
                                    const std::vector<std::string>& missing);

// Whether SDL's video driver `driver` draws nowhere a player can see (its
// off-screen and dummy drivers) while the environment's SDL_VIDEODRIVER
// (`requested`, null when unset) does not name it: SDL falls back to them when
// no display can be reached, and the game would then run invisibly. The
// reason, in words, goes to `reason`.
bool invisibleVideoDriverRefused(const char* driver, const char* requested, std::string& reason);

}  // namespace app
