// Scheduler and actions on the manual clock.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/HeadlessEngine.h"

namespace cocos2d::test {
namespace {

// Drives the engine's scheduler and action system one manual frame at a time and checks when
// callbacks and actions fire. Probe is a node whose callbacks append entries such as "tick@3" to a
// shared static log. Each entry carries the frame counter, which the fixture bumps before each
// frame. The fixture runs an empty scene and steps once so that the scene is running, then clears
// the log, so the first step inside a test is frame 2. Each step advances the clock by 0.25 s
// unless a test passes another value.
class Probe : public CCNode {
public:
    CREATE_FUNC(Probe);
    void once(float) { log.push_back("once@" + std::to_string(frameNo)); }
    void tick(float) { log.push_back("tick@" + std::to_string(frameNo)); }
    void selfCancel(float) {
        log.push_back("cancel@" + std::to_string(frameNo));
        unschedule(schedule_selector(Probe::selfCancel));
        unschedule(schedule_selector(Probe::tick));
    }
    void addLater(float) {
        log.push_back("add@" + std::to_string(frameNo));
        scheduleOnce(schedule_selector(Probe::once), 0);
    }
    void removeSelf(float) {
        log.push_back("remove@" + std::to_string(frameNo));
        removeFromParentAndCleanup(true);
    }
    void called() { log.push_back("call@" + std::to_string(frameNo)); }
    void update(float) override { log.push_back("update" + std::to_string(getTag())); }

    // Read by every callback and written by the fixture's step; static so all probes and the
    // fixture share one count.
    static int frameNo;
    // Shared by all probes so a test sees the order of calls across nodes; statics outlive each
    // test, so SetUp clears it.
    static std::vector<std::string> log;
};
int Probe::frameNo = 0;
std::vector<std::string> Probe::log;

class SchedulerActionTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Probe::log.clear();
        Probe::frameNo = 0;
        scene_ = CCScene::create();
        director_->runWithScene(scene_);
        step();  // the scene is running from here on
        // Drops whatever that first frame logged, so tests see only their own entries, starting at
        // frame 2.
        Probe::log.clear();
    }
    void step(double dt = 0.25) {
        // Bumped before the frame runs, so every callback inside this frame logs the new number.
        ++Probe::frameNo;
        frame(dt);
    }
    Probe* addProbe() {
        Probe* probe = Probe::create();
        scene_->addChild(probe);
        return probe;
    }
    CCScene* scene_ = nullptr;
};

TEST_F(SchedulerActionTest, ScheduleOnceRunsOnTheNextTickOnly) {
    Probe* probe = addProbe();
    probe->scheduleOnce(schedule_selector(Probe::once), 0);
    // Frame 2 runs the callback; frame 3 shows that it does not repeat.
    step();
    step();
    EXPECT_EQ(Probe::log, (std::vector<std::string>{"once@2"}));
}

TEST_F(SchedulerActionTest, SelectorScheduledInsideACallbackWaitsForTheNextTick) {
    Probe* probe = addProbe();
    probe->scheduleOnce(schedule_selector(Probe::addLater), 0);
    // addLater runs at frame 2 and schedules once; the new entry is not run in that same pass but
    // at frame 3, and frame 4 adds nothing.
    step();
    step();
    step();
    EXPECT_EQ(Probe::log, (std::vector<std::string>{"add@2", "once@3"}));
}

TEST_F(SchedulerActionTest, UnscheduleInsideACallbackIsSafe) {
    Probe* probe = addProbe();
    probe->schedule(schedule_selector(Probe::selfCancel));
    probe->schedule(schedule_selector(Probe::tick));
    step();
    // Frame 3 confirms that neither selector is still registered.
    step();
    // tick was registered after selfCancel and is removed before its turn in the same tick.
    EXPECT_EQ(Probe::log, (std::vector<std::string>{"cancel@2"}));
}

TEST_F(SchedulerActionTest, IntervalRepeatAndDelay) {
    Probe* probe = addProbe();
    // First call after 0.5 s, then two more 0.5 s apart.
    probe->schedule(schedule_selector(Probe::tick), 0.5f, 2, 0.5f);
    // Frames 2 to 11 cover 2.5 s in 0.25 s steps: the delay ends at frame 3 after 0.5 s, then
    // calls follow at frames 5 and 7, so a repeat of 2 gives three calls in all.
    for (int i = 0; i < 10; ++i) step();
    EXPECT_EQ(Probe::log, (std::vector<std::string>{"tick@3", "tick@5", "tick@7"}));
}

TEST_F(SchedulerActionTest, UpdatesRunByPriorityAndPauseWithTheNode) {
    Probe* late = addProbe();
    late->setTag(2);
    // Registered first but with the larger priority value, so it runs after early's -5.
    late->scheduleUpdateWithPriority(5);
    Probe* early = addProbe();
    early->setTag(1);
    early->scheduleUpdateWithPriority(-5);
    step();
    EXPECT_EQ(Probe::log, (std::vector<std::string>{"update1", "update2"}));
    Probe::log.clear();
    late->removeFromParentAndCleanup(false);  // leaves the running tree: paused
    step();
    EXPECT_EQ(Probe::log, (std::vector<std::string>{"update1"}));
    // Removal without cleanup leaves the update registered, only paused, so it is unscheduled here
    // explicitly.
    late->unscheduleUpdate();
}

TEST_F(SchedulerActionTest, NodeRemovedDuringItsOwnCallback) {
    Probe* probe = addProbe();
    probe->schedule(schedule_selector(Probe::removeSelf));
    probe->runAction(CCRepeatForever::create(CCMoveTo::create(1.0f, CCPoint(10, 10))));
    // Taken after the selector and the action are in place, so the drop below accounts for the
    // probe and its action.
    const int before = CCObject::liveObjectCount();
    step();
    // A second frame logs nothing, because cleanup on removal stopped the selector.
    step();
    EXPECT_EQ(Probe::log, (std::vector<std::string>{"remove@2"}));
    EXPECT_EQ(scene_->getChildrenCount(), 0u);
    // The probe and its action are gone once the callback returned.
    EXPECT_LT(CCObject::liveObjectCount(), before);
}

TEST_F(SchedulerActionTest, SequenceOfDelayFadeAndCallOnTheManualClock) {
    CCSprite* sprite = CCSprite::create();
    scene_->addChild(sprite);
    Probe* probe = addProbe();
    sprite->setOpacity(0);
    sprite->runAction(
        CCSequence::create(CCDelayTime::create(1.0f), CCFadeIn::create(0.5f),
                           CCCallFunc::create(probe, callfunc_selector(Probe::called)), nullptr));
    std::vector<int> opacity;
    // Opacity is sampled after each of nine frames, at sequence times 0, 0.25, and so on up to 2.0
    // s.
    for (int i = 0; i < 9; ++i) {
        step();
        opacity.push_back(sprite->getOpacity());
    }
    // First step is time 0; the fade runs from 1.0 s to 1.5 s; the call comes with its end.
    EXPECT_EQ(opacity, (std::vector<int>{0, 0, 0, 0, 0, 127, 255, 255, 255}));
    // The sixth sample, at 1.25 s, is halfway through the fade: 255 / 2 = 127.5, read back as 127.
    // Frame 8 is the sample at 1.5 s, where the fade ends and the call runs.
    EXPECT_EQ(Probe::log, (std::vector<std::string>{"call@8"}));
    // The sequence is gone once its last step has run.
    EXPECT_EQ(sprite->numberOfRunningActions(), 0u);
}

TEST_F(SchedulerActionTest, RepeatScaleAndStopByTag) {
    CCNode* node = CCNode::create();
    scene_->addChild(node);
    // Three moves of 0.5 s each, 1.5 s in all; the second and third start from (8, 4) already.
    node->runAction(CCRepeat::create(CCMoveTo::create(0.5f, CCPoint(8, 4)), 3));
    CCAction* zoom = CCScaleTo::create(1.0f, 3.0f);
    zoom->setTag(7);
    node->runAction(zoom);
    step();
    step();
    step();  // 0.5 s: scale halfway
    // Frames at 0, 0.25 and 0.5 s leave the 1 s scale half done: 1 + (3 - 1) / 2 = 2.
    EXPECT_FLOAT_EQ(node->getScale(), 2.0f);
    node->stopActionByTag(7);
    // 2.5 s more outlasts the repeat, so it finishes and only its final position is left.
    for (int i = 0; i < 10; ++i) step();
    EXPECT_FLOAT_EQ(node->getScale(), 2.0f);
    EXPECT_EQ(node->getPosition(), CCPoint(8, 4));
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
}

TEST_F(SchedulerActionTest, ActionsWaitWhileTheNodeIsNotRunning) {
    CCNode* node = CCNode::create();
    // The node is not in a running scene, so the action is held.
    node->runAction(CCMoveTo::create(0.25f, CCPoint(5, 5)));
    step();
    step();
    EXPECT_EQ(node->getPosition(), CCPoint(0, 0));
    scene_->addChild(node);
    step();
    step();
    // Once the node is added, the first frame is time 0 and the second reaches 0.25 s, the whole
    // duration.
    EXPECT_EQ(node->getPosition(), CCPoint(5, 5));
}

}  // namespace
}  // namespace cocos2d::test
