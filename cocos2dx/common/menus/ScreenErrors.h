// What the player sees when a screen cannot be built: never a silent dead
// end. The image helpers note each image a screen needed and did not find;
// when a screen then fails to open (its scene is missing where it is pushed
// or put in place), a box over the running screen says so and names the
// missing files, with how to write the placeholder images. The player stays
// on the running screen and can go on from there.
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

// The box's text for the noted images (a generic one when none was noted).
std::string screenErrorText(const std::vector<std::string>& missing);
// Shows the box over the running scene (replacing an earlier one) and
// forgets the noted images; nothing without a running scene.
void showScreenError();
// The text of the box on the running scene; empty when none is shown.
std::string screenErrorShown();

}  // namespace menus
