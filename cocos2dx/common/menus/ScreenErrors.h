// What the player sees when a screen cannot be built: never a silent dead
// end. When a screen fails to open (its scene is missing where it is pushed
// or put in place), a box over the running screen says so, names the missing
// images (MissingImages.h), how to write the placeholder images and how to
// close the box. While it is shown the box holds the input of the screens
// under it: Escape, the confirm key (or Enter, the pad's A or B, a click)
// closes it and does nothing else; then the player is on the running screen
// again and can go on from there.
#pragma once

#include <string>

#include "cocos2dx/common/menus/MissingImages.h"

namespace menus {

// Shows the box over the running scene (replacing an earlier one) and
// forgets the noted images; nothing without a running scene.
void showScreenError();
// The text of the box on the running scene; empty when none is shown.
std::string screenErrorShown();
// Closes the box (as Escape does); false when none is shown.
bool closeScreenError();

}  // namespace menus
