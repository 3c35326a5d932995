#include "cocos2dx/common/menus/MessageText.h"

#include <algorithm>

#include "cocos2dx/common/menus/LayoutHelpers.h"

using namespace cocos2d;

namespace menus {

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
    text->setFontSize(fontSize);
    text->setDimensions(CCSize(frame.size.width * 0.9f, 0));
    text->setAnchorPoint(CCPoint(0.5f, 0.5f));
    // The wrapped text grows down: the font goes down until it fits.
    while (text->getFontSize() > kMinimumFontSize && text->boundingBox().size.height > top - bottom)
        text->setFontSize(std::max(kMinimumFontSize, text->getFontSize() - 1));
    const float half = text->boundingBox().size.height / 2;
    const float y = std::min(std::max(centre.y, bottom + half), top - half);
    text->setPosition(CCPoint(centre.x, y));
}

}  // namespace menus
