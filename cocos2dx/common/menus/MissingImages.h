// The images a screen needed and did not find: the image helpers note each
// one while a screen is built; when the screen then cannot open, the box that
// says so (ScreenErrors.h) names them.
#pragma once

#include <string>
#include <vector>

namespace menus {

// A needed image that was not found, by its resource path
// ("resources/menus/tarvek_btn_select_main.png").
void noteMissingImage(const std::string& resourcePath);
// The images noted since the last screen was opened (or failed to open).
std::vector<std::string> missingImages();
// Forgets them (a screen opened: what it did not need does not matter).
void clearMissingImages();

// The text that says a screen cannot be opened and names the noted images
// (a generic one when none was noted), with how to write the placeholders.
std::string screenErrorText(const std::vector<std::string>& missing);

}  // namespace menus
