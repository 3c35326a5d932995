// The text of a message box: wrapped inside the box's picture and kept
// above its buttons, so that a long message (a reason, a path, the
// library's own words) never runs over them or out of the box.
#pragma once

#include "platform/cocos2d/cocos2d.h"

namespace menus {

// Wraps `text` to nine tenths of `frame`'s width and lowers its font from
// `fontSize` until it fits between the top of `frame` and the top of
// `buttons`. The text stays centred on `centre` (its place in the box's
// design) when it fits there, and moves up just enough when it does not.
// Boxes and centre are in the space of the text's parent; a frame wider
// than that parent (a picture running past the window's sides) counts only
// as far as the parent reaches.
void fitMessageText(cocos2d::CCLabelTTF* text, const cocos2d::CCRect& frame,
                    const cocos2d::CCRect& buttons, const cocos2d::CCPoint& centre, float fontSize);

}  // namespace menus
