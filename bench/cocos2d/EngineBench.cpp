// Frame costs of the engine stand-in.
//   HeadlessFrame: 1,000 sprites, 50 of them running actions; one director frame (scheduler
//   tick, actions, visit and drawing into the headless renderer, pool drain). Target: <= 100 us.
//   WindowMenuFrame: a menu screen (background, title, six buttons with captions, a fading
//   prompt) drawn in an SDL2 + OpenGL ES 2.0 window; reports frames per second.
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/cocos2d/cocos2d.h"

using namespace cocos2d;

namespace {

// Fills a w by h RGBA8888 buffer with the given colour at full alpha (a 16 by 16 texture takes
// 1,024 bytes) and returns the texture autoreleased, so the caller does not own it.
CCTexture2D* solidTexture(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = 255;
    }
    auto* texture = new CCTexture2D();
    texture->initWithData(pixels.data(), kCCTexture2DPixelFormat_RGBA8888,
                          static_cast<unsigned int>(w), static_cast<unsigned int>(h),
                          CCSize(static_cast<float>(w), static_cast<float>(h)));
    texture->autorelease();
    return texture;
}

// The clock handed to the director reads `now`, which only frame() advances, so actions and fades
// move by exactly 1/60 s per frame however long the frame really took.
struct EngineSession {
    double now = 0;
    CCDirector* director = nullptr;
    CCEGLView* view = nullptr;

    // Order matters: the backend is chosen before the shared view is fetched and sized, and the
    // director is bound to that view before its clock is set.
    explicit EngineSession(CCViewBackend backend, float w, float h) {
        CCEGLView::setBackend(backend);
        view = CCEGLView::sharedOpenGLView();
        view->setFrameSize(w, h);
        director = CCDirector::sharedDirector();
        director->setOpenGLView(view);
        director->setClock([this] { return now; });
    }
    // end() only asks the director to stop; the extra mainLoop lets it act on that before the view
    // is purged and the autorelease pool popped.
    ~EngineSession() {
        director->end();
        director->mainLoop();
        CCEGLView::purgeSharedOpenGLView();
        CCPoolManager::sharedPoolManager()->pop();
    }
    void frame() {
        now += 1.0 / 60;
        director->mainLoop();
    }
};

// Each group holds 99 sprites, so the node count traced below is 10 groups plus 990 sprites, 1,000
// in all; i % 20 == 0 picks i = 0, 20, 40, 60 and 80, five animated sprites per group and 50 in
// all.
void HeadlessFrame(benchmark::State& state) {
    EngineSession session(CCViewBackend::Headless, 1024, 768);
    CCScene* scene = CCScene::create();
    CCTexture2D* textures[4] = {solidTexture(16, 16, 255, 0, 0), solidTexture(16, 16, 0, 255, 0),
                                solidTexture(16, 16, 0, 0, 255), solidTexture(16, 16, 9, 9, 9)};
    // Ten groups of a hundred sprites, each group under its own layer.
    for (int g = 0; g < 10; ++g) {
        CCNode* group = CCNode::create();
        scene->addChild(group, g);
        for (int i = 0; i < 99; ++i) {
            CCSprite* sprite = CCSprite::createWithTexture(textures[(g + i) % 4]);
            // x runs 0 to 980 in steps of 10, so the modulo never wraps; rows are 70 apart.
            sprite->setPosition(CCPoint(static_cast<float>(i * 10 % 1024), g * 70.0f));
            // Z-order i % 3 mixes sprites of three depths within each group.
            group->addChild(sprite, i % 3);
            if (i % 20 == 0) {
                sprite->runAction(CCRepeatForever::create(static_cast<CCActionInterval*>(
                    CCSequence::create(CCMoveTo::create(1.0f, CCPoint(500, 300)),
                                       CCFadeOut::create(0.5f), CCFadeIn::create(0.5f), nullptr))));
            }
        }
    }
    // One untimed frame starts the scene and its actions so that the measured loop sees only
    // steady-state frames.
    session.director->runWithScene(scene);
    session.frame();
    int nodes = 0;
    for (CCNode* group : scene->getChildren())
        nodes += 1 + static_cast<int>(group->getChildrenCount());
    for (auto _ : state) session.frame();
    state.counters["nodes"] = nodes;
    // The renderer counters describe the last timed frame only.
    state.counters["quads"] = session.director->getRenderer()->lastFrameQuads();
    state.counters["draw_calls"] = session.director->getRenderer()->lastFrameDrawCalls();
}
BENCHMARK(HeadlessFrame)->Unit(benchmark::kMicrosecond);

// The menu items need a target object and selector; this one ignores the taps.
class MenuTarget : public CCObject {
public:
    void onItem(CCObject*) {}
};

void WindowMenuFrame(benchmark::State& state) {
    // The window backend needs an X display, so without one the benchmark is skipped instead of
    // failing to open a window.
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display: run under xvfb-run");
        return;
    }
    EngineSession session(CCViewBackend::Window, 1024, 768);
    MenuTarget target;
    CCScene* scene = CCScene::create();
    CCLayer* layer = CCLayer::create();
    scene->addChild(layer);
    CCSprite* background = CCSprite::createWithTexture(solidTexture(1024, 768, 30, 30, 60));
    background->setAnchorPoint(CCPointZero);
    layer->addChild(background);
    CCLabelTTF* title = CCLabelTTF::create("MAIN MENU", "", 36);
    title->setPosition(CCPoint(512, 700));
    layer->addChild(title);
    CCMenu* menu = CCMenu::create();
    menu->setPosition(CCPointZero);
    CCTexture2D* button = solidTexture(300, 48, 90, 90, 140);
    const char* captions[] = {"Play", "Multiplayer", "Settings", "Leaderboard", "Credits", "Back"};
    for (int i = 0; i < 6; ++i) {
        CCMenuItemSprite* item = CCMenuItemSprite::create(
            CCSprite::createWithTexture(button), CCSprite::createWithTexture(button), &target,
            menu_selector(MenuTarget::onItem));
        // Buttons sit 70 apart, from y = 560 down to 210.
        item->setPosition(CCPoint(512, 560 - i * 70.0f));
        CCLabelTTF* caption = CCLabelTTF::create(captions[i], "", 22);
        // (150, 24) is the centre of the 300 by 48 button in the item's own coordinates.
        caption->setPosition(CCPoint(150, 24));
        item->addChild(caption);
        menu->addChild(item);
    }
    layer->addChild(menu);
    CCLabelTTF* prompt = CCLabelTTF::create("Press Enter", "", 18);
    prompt->setPosition(CCPoint(512, 60));
    prompt->runAction(CCRepeatForever::create(static_cast<CCActionInterval*>(
        CCSequence::create(CCFadeOut::create(0.5f), CCFadeIn::create(0.5f), nullptr))));
    layer->addChild(prompt);
    session.director->runWithScene(scene);
    session.frame();
    for (auto _ : state) {
        session.frame();
        // Events are polled after each frame so the window keeps being serviced during the run.
        session.view->pollEvents();
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["draw_calls"] = session.director->getRenderer()->lastFrameDrawCalls();
}
BENCHMARK(WindowMenuFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
