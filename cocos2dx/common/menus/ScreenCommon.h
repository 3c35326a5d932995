// Small pieces shared by the screens: a scene holding one layer, and the
// row cursor of the screens whose up and down keys move between rows while
// left and right move inside a row.
#pragma once

#include "cocos2dx/common/menus/SceneFactory.h"
#include "platform/cocos2d/cocos2d.h"

namespace menus {

inline constexpr float kDesignWidth = 1024;
inline constexpr float kDesignHeight = 768;
inline const cocos2d::ccColor3B kHighlightColor{241, 203, 55};
inline const cocos2d::ccColor3B kPressedColor{97, 0, 0};
inline constexpr const char* kTitleMusic = "resources/sounds/tarvek_pemrik.mp3";

// A new scene holding the layer; null when the layer is null.
inline cocos2d::CCScene* sceneHolding(cocos2d::CCLayer* layer) {
    if (layer == nullptr) return nullptr;
    cocos2d::CCScene* scene = cocos2d::CCScene::create();
    scene->addChild(layer);
    return scene;
}

// Rows from the top; each remembers the entry last highlighted in it.
template <int Rows>
struct RowCursor {
    int current = 0;
    int remembered[Rows] = {};

    int down() {
        current = current + 1 >= Rows ? 0 : current + 1;
        return remembered[current];
    }
    int up() {
        current = current - 1 < 0 ? Rows - 1 : current - 1;
        return remembered[current];
    }
    void remember(int row, int entry) {
        if (row >= 0 && row < Rows) remembered[row] = entry;
    }
};

}  // namespace menus
