/*
 * Tests the queue that runs operations one at a time, each as a chain of steps. Every
 * TestOperation is built from a plan of steps and creates one TestStep per entry in plan order,
 * writing each creation and its final notification into a journal that the fixture shares. Tests
 * drive the code by hand: RunnerPass runs one pass of the operation runner, and SchedulerPassAfter
 * moves a manual clock forward and then runs the scheduler, so step time-outs fire at exact
 * microsecond counts. Assertions compare the journal, the operation state and the lines captured
 * by the recording logger.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/processing/InternalOperation.h"
#include "tests/VyxUtils/core/RecordingLoggerRoot.h"
#include "tests/support/FakePeerContext.h"

using vyx::TimeInterval;
using zentra::peer::InternalOperation;
using zentra::peer::InternalOperationRunner;
using zentra::peer::InternalSubOperation;
using zentra::peer::PeerContext;

namespace {

// A step that only ends when the test tells it to (as a listener callback
// would), or finishes at once when `instant` is set.
class TestStep : public InternalSubOperation {
public:
    // A step built with `instant` calls Finish inside its constructor, so it is already finished
    // when the runner gets it; in the first test, A therefore completes and B starts in the same
    // pass.
    TestStep(const std::string& name, const std::shared_ptr<vyx::ILoggerRoot>& root,
             InternalOperation* op, TimeInterval timeout, bool instant)
        : InternalSubOperation(name, root, op, timeout) {
        if (instant) {
            Finish();
        }
    }
    // Counts calls so a test can check that the runner called Process once when the step started.
    void Process() override { ++processCalls; }
    int processCalls = 0;
};

// Plays the role of a real operation: it hands out the planned steps in order and records in the
// journal every step it creates and every finish or error it is notified of.
class TestOperation : public InternalOperation {
public:
    struct StepPlan {
        std::string name;
        bool instant;
        // Microseconds, turned into the step's TimeInterval time-out.
        uint64_t timeoutUs;
    };

    TestOperation(const std::string& name, const std::shared_ptr<vyx::ILoggerRoot>& root,
                  PeerContext* context, std::vector<StepPlan> steps,
                  std::vector<std::string>* journal)
        : InternalOperation(name, root, context),
          root_(root),
          steps_(std::move(steps)),
          journal_(journal),
          name_(name) {}

    std::shared_ptr<InternalSubOperation> CreateNextSubOperation() override {
        // Returning nullptr tells the runner there is no further step; with an empty plan this
        // happens at once, and the test expects "Empty finished" from a single pass.
        if (next_ >= steps_.size()) {
            return nullptr;
        }
        const StepPlan& plan = steps_[next_++];
        journal_->push_back(name_ + " step " + plan.name);
        auto step = std::make_shared<TestStep>(
            plan.name, root_, this, TimeInterval::FromMicroseconds(plan.timeoutUs), plan.instant);
        // Held weakly so the test does not keep a step alive; the runner's release of a finished
        // step stays observable through its "<destructor>" log line.
        current = step;
        return step;
    }
    void NotifyFinished() override {
        // The journal line is written before the throw, so the throwing test still sees "Bad
        // finished".
        journal_->push_back(name_ + " finished");
        if (throwOnNotify) {
            throw std::runtime_error("listener failed");
        }
    }
    void NotifyError() override { journal_->push_back(name_ + " error"); }

    std::shared_ptr<TestStep> Current() const { return current.lock(); }
    bool throwOnNotify = false;
    std::weak_ptr<TestStep> current;

private:
    std::shared_ptr<vyx::ILoggerRoot> root_;
    std::vector<StepPlan> steps_;
    size_t next_ = 0;
    std::vector<std::string>* journal_;
    std::string name_;
};

// 10,000,000 microseconds, which is ten seconds.
constexpr uint64_t k10s = 10000000;

class OperationTest : public ::testing::Test {
protected:
    // The body runs after every member is built, so the manual clock is already installed and
    // `root` exists when the context is initialized.
    OperationTest() {
        context = std::make_shared<PeerContext>("id", "secret");
        context->Initialize(root, false, 1);
    }
    std::shared_ptr<TestOperation> Add(const std::string& name,
                                       std::vector<TestOperation::StepPlan> steps,
                                       bool atFront = false) {
        // Every operation gets the fixture's journal, so the journal holds one ordering across all
        // operations; atFront is passed straight to the runner.
        auto op =
            std::make_shared<TestOperation>(name, root, context.get(), std::move(steps), &journal);
        context->GetOperationRunner()->AddOperation(op, atFront);
        return op;
    }
    void RunnerPass() { context->GetOperationRunner()->ProcessData(); }
    // The clock is advanced before the scheduler runs so that any time-out now due fires in this
    // pass.
    void SchedulerPassAfter(uint64_t us) {
        clock.Advance(TimeInterval::FromMicroseconds(us));
        context->GetScheduler()->ProcessData();
    }

    vyx::ManualTimeProvider clock;
    // Declared after `clock` and before `context`, so the manual clock is in place before the
    // context and any scheduler exist.
    vyx::ScopedTimeProvider installed{&clock};
    std::shared_ptr<vyxtest::RecordingLoggerRoot> root =
        std::make_shared<vyxtest::RecordingLoggerRoot>();
    std::shared_ptr<PeerContext> context;
    std::vector<std::string> journal;
};

using Lines = std::vector<std::string>;

}  // namespace

// A's step is instant, so A finishes and B starts in one pass; B's step waits, leaving B and C
// queued (2). A second pass changes nothing, because C only starts after B ends.
TEST_F(OperationTest, OneOperationAtATimeAndTheNextStartsInTheSamePass) {
    Add("A", {{"a1", true, k10s}});
    Add("B", {{"b1", false, k10s}});
    Add("C", {{"c1", true, k10s}});
    RunnerPass();
    EXPECT_EQ(journal, (Lines{"A step a1", "A finished", "B step b1"}));
    EXPECT_EQ(context->GetOperationRunner()->GetQueuedCount(), 2u);
    RunnerPass();
    EXPECT_EQ(journal.size(), 3u);  // B still waits; C has not started
}

TEST_F(OperationTest, OperationWithoutStepsFinishesAtOnce) {
    auto op = Add("Empty", {});
    RunnerPass();
    EXPECT_EQ(journal, Lines{"Empty finished"});
    EXPECT_EQ(op->GetState(), InternalOperation::kFinished);
}

// Finish called from outside a pass does not move the operation on by itself; the second step is
// only created at the next runner pass.
TEST_F(OperationTest, FinishFromACallbackMovesOnAtTheNextPass) {
    auto op = Add("Op", {{"first", false, k10s}, {"second", false, k10s}});
    RunnerPass();
    ASSERT_TRUE(op->Current());
    EXPECT_EQ(op->Current()->processCalls, 1);
    op->Current()->Finish();  // as a listener callback would
    EXPECT_EQ(journal, Lines{"Op step first"});
    RunnerPass();
    EXPECT_EQ(journal, (Lines{"Op step first", "Op step second"}));
    op->Current()->Finish();
    RunnerPass();
    EXPECT_EQ(journal.back(), "Op finished");
    EXPECT_EQ(root->Count("Finished", vyx::LOG_LEVEL_DEBUG, "first"), 1u);
    EXPECT_EQ(root->Count("<destructor>", vyx::LOG_LEVEL_DEBUG, "first"), 1u);
}

// The step starts at time 0 with a 10,000,000 us time-out. After 9,999,999 us the operation is
// still running; one more microsecond reaches the limit, logs the error and sets kFailed, while
// NotifyError only comes at the next runner pass.
TEST_F(OperationTest, StepTimeoutFailsTheOperationWithItsText) {
    auto op = Add("Slow", {{"Waiter", false, k10s}});
    RunnerPass();
    EXPECT_EQ(root->Count("<constructor: timeout = 10000000 us>", vyx::LOG_LEVEL_DEBUG, "Waiter"),
              1u);
    SchedulerPassAfter(k10s - 1);
    EXPECT_EQ(op->GetState(), InternalOperation::kRunning);
    SchedulerPassAfter(1);
    EXPECT_EQ(root->Count("Timeout was reached after 10000000 us", vyx::LOG_LEVEL_ERROR, "Waiter"),
              1u);
    EXPECT_EQ(op->GetState(), InternalOperation::kFailed);
    EXPECT_EQ(journal.back(), "Slow step Waiter");  // reported at the next runner pass
    RunnerPass();
    EXPECT_EQ(journal.back(), "Slow error");
    EXPECT_EQ(context->GetOperationRunner()->GetQueuedCount(), 0u);
}

// q1 finishes and is released on the second pass, still at time 0, so q2's 30,000,000 us time-out
// counts from 0. After 10 s nothing fires, and only at 10 s + 20 s = 30 s does q2 time out.
TEST_F(OperationTest, FinishedStepNeverTimesOut) {
    auto op = Add("Quick", {{"q1", false, k10s}, {"q2", false, 30000000}});
    RunnerPass();
    op->Current()->Finish();
    RunnerPass();  // q1 destroyed, its time-out cancelled
    SchedulerPassAfter(k10s);
    EXPECT_EQ(root->Count("Timeout was reached"), 0u);
    EXPECT_EQ(op->GetState(), InternalOperation::kRunning);
    SchedulerPassAfter(20000000);
    EXPECT_EQ(root->Count("Timeout was reached after 30000000 us", vyx::LOG_LEVEL_ERROR, "q2"), 1u);
}

// Fail wins over a later Finish: the operation ends in error, and the instant step "never" is
// never created.
TEST_F(OperationTest, FailThenFinishStillEndsInError) {
    auto op = Add("Op", {{"s", false, k10s}, {"never", true, k10s}});
    RunnerPass();
    op->Current()->Fail();
    op->Current()->Finish();
    RunnerPass();
    EXPECT_EQ(journal, (Lines{"Op step s", "Op error"}));
    EXPECT_EQ(root->Count("Error occured", vyx::LOG_LEVEL_ERROR, "s"), 1u);
}

// The exception from NotifyFinished leaves the runner pass, yet Bad has already left the queue
// (count 1 is Next), so the next pass runs Next normally.
TEST_F(OperationTest, ThrowingNotifyDoesNotBlockTheQueue) {
    auto bad = Add("Bad", {{"b", true, k10s}});
    bad->throwOnNotify = true;
    Add("Next", {{"n", true, k10s}});
    EXPECT_THROW(RunnerPass(), std::runtime_error);
    EXPECT_EQ(context->GetOperationRunner()->GetQueuedCount(), 1u);
    RunnerPass();
    EXPECT_EQ(journal, (Lines{"Bad step b", "Bad finished", "Next step n", "Next finished"}));
    EXPECT_EQ(context->GetOperationRunner()->GetQueuedCount(), 0u);
}

// Although it was added last, the operation queued with atFront runs fully before "Back".
TEST_F(OperationTest, AtFrontOperationRunsFirst) {
    Add("Back", {{"b", true, k10s}});
    Add("Front", {{"f", true, k10s}}, true);
    RunnerPass();
    EXPECT_EQ(journal, (Lines{"Front step f", "Front finished", "Back step b", "Back finished"}));
}

// With the test's own pointer dropped, releasing the context is the last owner of the queued
// operation; it is destroyed without any step or notification in the journal.
TEST_F(OperationTest, RunnerDestroyedWithQueuedOperationsReleasesThemUnrun) {
    auto op = Add("Queued", {{"x", false, k10s}});
    std::weak_ptr<TestOperation> weak = op;
    op.reset();
    context.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(journal.empty());
}
