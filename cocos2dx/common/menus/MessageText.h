// The text of a message box: wrapped inside the box's picture and kept
// above its buttons, so that a long message (a reason, a path, the
// library's own words) never runs over them or out of the box.
#pragma once

#include <functional>
#include <string>

#include "platform/cocos2d/cocos2d.h"

namespace menus {

// `text` with every word (between spaces and line breaks) wider than
// `maxWidth` broken into lines after its '/', as many folders to a line as
// fit, so that a path longer than a line is cut between folder names and
// never inside a file's name. `widthOf` gives the width of one line of text.
// A word without '/', and a part between two '/' that alone is wider than
// the line, are left as they are: the label breaks those between characters.
// The label wraps the rest at spaces.
std::string breakLongWords(const std::string& text, float maxWidth,
                           const std::function<float(const std::string&)>& widthOf);

// Wraps `text` to nine tenths of `frame`'s width (a path longer than that
// breaks between its folders, see breakLongWords) and lowers its font from
// `fontSize` until it fits between the top of `frame` and the top of
// `buttons`. The text stays centred on `centre` (its place in the box's
// design) when it fits there, and moves up just enough when it does not.
// Boxes and centre are in the space of the text's parent; a frame wider
// than that parent (a picture running past the window's sides) counts only
// as far as the parent reaches.
void fitMessageText(cocos2d::CCLabelTTF* text, const cocos2d::CCRect& frame,
                    const cocos2d::CCRect& buttons, const cocos2d::CCPoint& centre, float fontSize);

}  // namespace menus
