#include "cocos2dx/common/menus/MessageText.h"

#include <algorithm>

#include "cocos2dx/common/menus/LayoutHelpers.h"

using namespace cocos2d;

namespace menus {

std::string breakLongWords(const std::string& text, float maxWidth,
                           const std::function<float(const std::string&)>& widthOf) {
    std::string out;
    out.reserve(text.size() + 8);
    auto addWord = [&](const std::string& word) {
        if (word.find('/') == std::string::npos || widthOf(word) <= maxWidth) {
            out += word;
            return;
        }
        // Parts that end with their '/', the last one with the file's name.
        std::string line;
        std::size_t start = 0;
        while (start < word.size()) {
            const std::size_t slash = word.find('/', start);
            const std::size_t end = slash == std::string::npos ? word.size() : slash + 1;
            const std::string part = word.substr(start, end - start);
            if (!line.empty() && widthOf(line + part) > maxWidth) {
                out += line;
                out += '\n';
                line.clear();
            }
            line += part;
            start = end;
        }
        out += line;
    };
    std::string word;
    for (const char c : text) {
        if (c == ' ' || c == '\n') {
            addWord(word);
            word.clear();
            out += c;
        } else {
            word += c;
        }
    }
    addWord(word);
    return out;
}

void fitMessageText(CCLabelTTF* text, const CCRect& box, const CCRect& buttons,
                    const CCPoint& centre, float fontSize) {
    if (text == nullptr) return;
    CCRect frame = box;
    if (const CCNode* parent = text->getParent()) {
        const CCSize reach = parent->getContentSize();
        if (reach.width > 0) {
            const float left = std::max(frame.getMinX(), 0.0f);
            const float right = std::min(frame.getMaxX(), reach.width);
            frame.origin.x = left;
            frame.size.width = right - left;
        }
    }
    if (frame.size.width <= 0 || frame.size.height <= 0) return;
    const float margin = frame.size.height * 0.01f;
    const float bottom = std::max(buttons.getMaxY(), frame.getMinY()) + margin;
    const float top = std::max(frame.getMaxY() - margin, bottom + 1);
    const float width = frame.size.width * 0.9f;
    // The label wraps at spaces only; a long path is broken between its
    // folders here first, for the font size in use. A line is measured as
    // the label draws it alone (its width is never below the width the
    // label's wrapping measures, so a piece that fits here fits there).
    const std::string original = text->getString();
    CCLabelTTF* ruler = CCLabelTTF::create("", text->getFontName(), fontSize);
    auto layOut = [&] {
        if (ruler == nullptr) return;
        ruler->setFontSize(text->getFontSize());
        const std::string broken =
            breakLongWords(original, width, [ruler](const std::string& line) {
                ruler->setString(line.c_str());
                return ruler->getContentSize().width;
            });
        text->setString(broken.c_str());
    };
    text->setFontSize(fontSize);
    text->setDimensions(CCSize(width, 0));
    text->setAnchorPoint(CCPoint(0.5f, 0.5f));
    layOut();
    // The wrapped text grows down: the font goes down until it fits.
    while (text->getFontSize() > kMinimumFontSize &&
           text->boundingBox().size.height > top - bottom) {
        text->setFontSize(std::max(kMinimumFontSize, text->getFontSize() - 1));
        layOut();
    }
    const float half = text->boundingBox().size.height / 2;
    const float y = std::min(std::max(centre.y, bottom + half), top - half);
    text->setPosition(CCPoint(centre.x, y));
}

}  // namespace menus
