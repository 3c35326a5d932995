// Everything of the 2D engine stand-in in one include.
#pragma once

#include "platform/cocos2d/CCAction.h"
#include "platform/cocos2d/CCApplication.h"
#include "platform/cocos2d/CCDirector.h"
#include "platform/cocos2d/CCEGLView.h"
#include "platform/cocos2d/CCFileUtils.h"
#include "platform/cocos2d/CCGeometry.h"
#include "platform/cocos2d/CCImage.h"
#include "platform/cocos2d/CCLayer.h"
#include "platform/cocos2d/CCMenu.h"
#include "platform/cocos2d/CCNode.h"
#include "platform/cocos2d/CCObject.h"
#include "platform/cocos2d/CCRenderer.h"
#include "platform/cocos2d/CCScheduler.h"
#include "platform/cocos2d/CCSprite.h"
#include "platform/cocos2d/CCTexture2D.h"
#include "platform/cocos2d/CCTextureCache.h"
#include "platform/cocos2d/CCTouchDispatcher.h"
#include "platform/cocos2d/CCUserDefault.h"
#include "platform/cocos2d/CCWinMessages.h"

// Expands without a semicolon, so it is written as a statement, USING_NS_CC; which brings every
// cocos2d name into the enclosing scope.
#define USING_NS_CC using namespace cocos2d
// Expands to a bare opening brace that only NS_CC_END closes, so the two must always appear as a
// pair.
#define NS_CC_BEGIN namespace cocos2d {
#define NS_CC_END }
