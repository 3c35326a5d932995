// Pictures chosen for the window's aspect ratio, full-screen backgrounds and
// splash pictures, the three images of a menu button, the font of the current
// language, and shrinking a label until it fits a box.
#pragma once

#include <string>
#include <vector>

#include "platform/cocos2d/cocos2d.h"

namespace menus {

// The smallest font size fitLabel goes down to.
constexpr float kMinimumFontSize = 1.0f;

// The suffixes tried for an aspect ratio (width / height), best first.
std::vector<const char*> aspectSuffixOrder(float ratio);

cocos2d::CCSprite* loadSpriteVariant(const std::string& base, const std::string& suffix);
cocos2d::CCSprite* createSpriteForAspect(const std::string& path);
// Retained image (the caller releases it), or null.
cocos2d::CCImage* createImageForAspect(const std::string& base);
cocos2d::CCSprite* createFullScreenBackground(const std::string& name);
cocos2d::CCSprite* createSplashImage(const std::string& name);
cocos2d::CCMenuItemSprite* initMenuItemSpriteFromName(cocos2d::CCMenuItemSprite* item,
                                                      const std::string& name,
                                                      cocos2d::CCObject* target,
                                                      cocos2d::SEL_MenuHandler selector);

std::string getFontName();
std::string getTitleFontName();
std::string getDefaultFontName();

// Lowers the label's font size one point at a time until its bounding box fits
// (maxWidth x scaleX, maxHeight x scaleY), never below kMinimumFontSize.
void fitLabel(cocos2d::CCLabelTTF* label, float maxWidth, float maxHeight, float scaleX = 1.0f,
              float scaleY = 1.0f);

}  // namespace menus
