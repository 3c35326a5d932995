// Scene stack changes: when they take effect and the order of the enter/exit callbacks.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/HeadlessEngine.h"

namespace cocos2d::test {
namespace {

// Every TraceScene writes to this one list, so a single vector shows the callback order across
// scenes. SetUp and take() empty it, so each test sees only its own events.
std::vector<std::string> events;

class TraceScene : public CCScene {
public:
    // The name is set before init(), so it is already in place when any callback logs it.
    // autorelease leaves the scene to the pool until the director takes it.
    static TraceScene* create(const std::string& name) {
        auto* scene = new TraceScene();
        scene->name_ = name;
        scene->init();
        scene->autorelease();
        return scene;
    }
    // Each override logs before calling the base, so this scene's entry comes before anything the
    // base call triggers.
    void onEnter() override {
        events.push_back(name_ + ":enter");
        CCScene::onEnter();
    }
    void onEnterTransitionDidFinish() override {
        events.push_back(name_ + ":enterDone");
        CCScene::onEnterTransitionDidFinish();
    }
    void onExitTransitionDidStart() override {
        events.push_back(name_ + ":exitStart");
        CCScene::onExitTransitionDidStart();
    }
    void onExit() override {
        events.push_back(name_ + ":exit");
        CCScene::onExit();
    }
    void cleanup() override {
        events.push_back(name_ + ":cleanup");
        CCScene::cleanup();
    }

private:
    std::string name_;
};

using Events = std::vector<std::string>;

class DirectorTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        events.clear();
    }
    // Returns the events seen since the last call and empties the list, so each assertion covers
    // exactly one step.
    Events take() {
        Events out = events;
        events.clear();
        return out;
    }
};

TEST_F(DirectorTest, ChangesTakeEffectAtTheNextFrame) {
    TraceScene* a = TraceScene::create("A");
    director_->runWithScene(a);
    // runWithScene only queues the scene. Nothing is running and no callback fires until the next
    // frame.
    EXPECT_EQ(director_->getRunningScene(), nullptr);
    EXPECT_TRUE(take().empty());
    frame();
    EXPECT_EQ(director_->getRunningScene(), a);
    EXPECT_EQ(take(), (Events{"A:enter", "A:enterDone"}));

    TraceScene* b = TraceScene::create("B");
    director_->pushScene(b);
    EXPECT_EQ(director_->getRunningScene(), a);
    frame();
    EXPECT_EQ(director_->getRunningScene(), b);
    // A gets exitStart and exit but no cleanup, because a push keeps it on the stack underneath B.
    EXPECT_EQ(take(), (Events{"A:exitStart", "A:exit", "B:enter", "B:enterDone"}));
}

TEST_F(DirectorTest, PushKeepsTheCoveredSceneAndPopCleansTheTop) {
    TraceScene* a = TraceScene::create("A");
    director_->runWithScene(a);
    frame();
    director_->pushScene(TraceScene::create("B"));
    frame();
    take();
    // Popping B cleans it up because it leaves the stack. A was never cleaned up, so it is simply
    // entered again.
    director_->popScene();
    frame();
    EXPECT_EQ(take(), (Events{"B:exitStart", "B:exit", "B:cleanup", "A:enter", "A:enterDone"}));
    EXPECT_EQ(director_->getRunningScene(), a);
    EXPECT_EQ(director_->getSceneStackSize(), 1u);
}

TEST_F(DirectorTest, ReplaceCleansTheReplacedScene) {
    director_->runWithScene(TraceScene::create("A"));
    frame();
    take();
    director_->replaceScene(TraceScene::create("C"));
    frame();
    EXPECT_EQ(take(), (Events{"A:exitStart", "A:exit", "A:cleanup", "C:enter", "C:enterDone"}));
    EXPECT_EQ(director_->getSceneStackSize(), 1u);
}

TEST_F(DirectorTest, PopToRootExitsTheRunningSceneOnceAndCleansEveryPoppedScene) {
    TraceScene* a = TraceScene::create("A");
    director_->runWithScene(a);
    frame();
    director_->pushScene(TraceScene::create("B"));
    frame();
    director_->pushScene(TraceScene::create("C"));
    frame();
    take();
    // Only C, the running scene, gets exitStart and exit. B was already exited when C was pushed
    // over it, so it only gets cleanup. Then A enters again.
    director_->popToRootScene();
    frame();
    EXPECT_EQ(take(), (Events{"C:exitStart", "C:exit", "C:cleanup", "B:cleanup", "A:enter",
                              "A:enterDone"}));
    EXPECT_EQ(director_->getRunningScene(), a);
}

TEST_F(DirectorTest, PoppingTheLastSceneEndsTheDirector) {
    director_->runWithScene(TraceScene::create("A"));
    frame();
    take();
    director_->popScene();
    frame();  // the purge
    // The director's end shows up as the view's close flag, not as a return value.
    EXPECT_TRUE(view_->windowShouldClose());
    EXPECT_EQ(take(), (Events{"A:exitStart", "A:exit", "A:cleanup"}));
    director_ = CCDirector::sharedDirector();  // a new one for the fixture's tear-down
}

TEST_F(DirectorTest, FadeTransitionOrderOnPushAndBack) {
    TraceScene* a = TraceScene::create("A");
    director_->runWithScene(a);
    frame();
    take();
    TraceScene* b = TraceScene::create("B");
    director_->pushScene(CCTransitionFade::create(0.3f, b));
    frame();
    // The outgoing scene is told the exit starts; the incoming one enters.
    EXPECT_EQ(take(), (Events{"A:exitStart", "B:enter"}));
    // Touch dispatch is switched off while the fade runs. It comes back once B is the running
    // scene.
    EXPECT_FALSE(director_->getTouchDispatcher()->isDispatchEvents());
    // At most 30 steps of 0.05 s gives 1.5 s, well past the 0.3 s fade. The loop stops as soon as
    // B is running.
    for (int i = 0; i < 30 && director_->getRunningScene() != b; ++i) frame(0.05);
    ASSERT_EQ(director_->getRunningScene(), b);
    // A's exit and B's enterDone are held back until the transition ends.
    EXPECT_EQ(take(), (Events{"A:exit", "B:enterDone"}));
    EXPECT_TRUE(director_->getTouchDispatcher()->isDispatchEvents());
    EXPECT_EQ(director_->getSceneStackSize(), 2u);

    // Back with a fade: the popped scene is cleaned, the covered one comes back.
    director_->popScene();
    frame();
    EXPECT_EQ(take(), (Events{"B:exitStart", "B:exit", "B:cleanup", "A:enter", "A:enterDone"}));
    // A must be visible again after having been covered by the fade.
    EXPECT_TRUE(a->isVisible());
}

TEST_F(DirectorTest, ReplaceWithFadeCleansTheOutgoingScene) {
    director_->runWithScene(TraceScene::create("A"));
    frame();
    take();
    TraceScene* c = TraceScene::create("C");
    director_->replaceScene(CCTransitionFade::create(0.1f, c));
    // 20 steps of 0.05 s allow 1 s for a 0.1 s fade.
    for (int i = 0; i < 20 && director_->getRunningScene() != c; ++i) frame(0.05);
    ASSERT_EQ(director_->getRunningScene(), c);
    // The replaced scene is cleaned only after the incoming one has finished entering, as the last
    // event of the transition.
    EXPECT_EQ(take(), (Events{"A:exitStart", "C:enter", "A:exit", "C:enterDone", "A:cleanup"}));
}

TEST_F(DirectorTest, EndingDuringATransitionFreesEverything) {
    director_->runWithScene(TraceScene::create("A"));
    frame();
    director_->pushScene(CCTransitionFade::create(1.0f, TraceScene::create("B")));
    // With a 1 s fade and only one frame, the transition is still running when the test ends.
    frame();
    // The fixture's tear-down ends the director mid-transition and checks for leaks.
}

TEST_F(DirectorTest, AutoreleasedObjectsAreFreedAtTheEndOfTheFrame) {
    // Counting relative to the current total keeps the test independent of objects the fixture
    // already holds.
    const int before = CCObject::liveObjectCount();
    CCNode* kept = CCNode::create();
    kept->retain();
    CCNode::create();
    CCNode::create();
    EXPECT_EQ(CCObject::liveObjectCount(), before + 3);
    director_->startAnimation();
    frame();
    // Of the three nodes, only the retained one survives the drain at the end of the frame. The
    // pool's reference to it is gone, which leaves a retain count of 1.
    EXPECT_EQ(CCObject::liveObjectCount(), before + 1);
    EXPECT_EQ(kept->retainCount(), 1u);
    kept->release();
    EXPECT_EQ(CCObject::liveObjectCount(), before);
}

TEST_F(DirectorTest, ReleasingAPooledObjectEarlyLeavesNoDanglingEntry) {
    CCNode* node = CCNode::create();
    node->release();  // a caller bug: the pool's reference is dropped by hand
    director_->startAnimation();
    frame();  // the drain must not touch the freed node (checked under ASan)
    SUCCEED();
}

TEST_F(DirectorTest, WinSizeFollowsTheDesignResolution) {
    view_->setDesignResolutionSize(240, 160, kResolutionShowAll);
    EXPECT_EQ(director_->getWinSize(), CCSize(240, 160));
    // ShowAll fits 240 x 160 into the frame. A scale of 2 matches the 480 x 320 window that the
    // menu tests rely on.
    EXPECT_FLOAT_EQ(view_->getScaleX(), 2.0f);
    // convertToGL flips y against the 160-point design height: 160 - 20 = 140, and x is unchanged.
    EXPECT_EQ(director_->convertToGL(CCPoint(10, 20)), CCPoint(10, 140));
}

}  // namespace
}  // namespace cocos2d::test
