/*
 * Drives vyx::Scheduler through DataProcessorManager passes on a ManualTimeProvider, so every due
 * time is exact and no test sleeps. The fixture builds the clock, the manager and a scheduler
 * bound to both. Add wraps a RecordingTask and schedules it. PassAfter advances the clock, clears
 * the shared log, runs one manager pass and returns the names that ran in it. The tests cover due
 * order, quiet time, periodic drift, cancellation, tasks that throw, teardown, ScopedTimeout,
 * WeakTimeoutTask, the manager's registration rules and scheduling from several threads.
 */
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/function.hpp>
#include <gtest/gtest.h>

#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/processing/DataProcessor.h"
#include "VyxUtils/Source/processing/Scheduler.h"

using vyx::DeferredTaskBase;
using vyx::ManualTimeProvider;
using vyx::TimeInterval;
using vyx::TimePoint;

namespace {

// A task that records its runs into a shared log and can act from Run.
class RecordingTask : public DeferredTaskBase {
public:
    // Passes interval, periodic and immediate straight to DeferredTaskBase. The log pointer is not
    // owned and must outlive the task: the fixture's log member does, and so does the local vector
    // in the teardown test.
    RecordingTask(std::vector<std::string>* log, std::string name, TimeInterval interval,
                  bool periodic, bool immediate)
        : DeferredTaskBase(interval, periodic, immediate), log_(log), name_(std::move(name)) {}
    // Appends the name before calling onRun, so a task whose onRun throws or cancels is still
    // logged for that pass.
    void Run() override {
        log_->push_back(name_);
        if (onRun) {
            onRun();
        }
    }
    // Optional hook that runs after logging; tests use it to throw, to cancel the task from its
    // own run, or to schedule another task from inside a pass.
    boost::function<void()> onRun;

private:
    std::vector<std::string>* log_;
    std::string name_;
};

// Member order matters: clock and manager are declared before scheduler, so they are built first
// and destroyed last, and the scheduler that holds their addresses never outlives them.
class SchedulerTest : public ::testing::Test {
protected:
    // Schedules a task due intervalUs after the current clock reading, or at once when immediate
    // is set. The returned shared_ptr lets the test set onRun or call Cancel while the scheduler
    // holds its own reference.
    std::shared_ptr<RecordingTask> Add(const std::string& name, uint64_t intervalUs,
                                       bool periodic = false, bool immediate = false) {
        auto task = std::make_shared<RecordingTask>(
            &log, name, TimeInterval::FromMicroseconds(intervalUs), periodic, immediate);
        scheduler.Schedule(task);
        return task;
    }
    // Advance the clock, run one pass, return what ran in it.
    std::vector<std::string> PassAfter(uint64_t advanceUs) {
        // Clearing after the advance but before the pass makes the result hold only this pass's
        // runs; for example, PassAfter(99) returns nothing while tasks due at 100 wait.
        clock.Advance(TimeInterval::FromMicroseconds(advanceUs));
        log.clear();
        manager.ProcessData();
        return log;
    }

    ManualTimeProvider clock;
    vyx::DataProcessorManager manager;
    vyx::Scheduler scheduler{&manager, &clock};
    std::vector<std::string> log;
};

using Names = std::vector<std::string>;

}  // namespace

// Tasks due at the same instant run in the order they were scheduled, even with other tasks
// scheduled between them: b1, b2 and b3 all fall due at 100 us and come out in that order. "now"
// runs in the first pass because it is immediate.
TEST_F(SchedulerTest, DueOrderWithEqualDueTimesInScheduleOrder) {
    Add("late", 300);
    Add("b1", 100);
    Add("b2", 100);
    Add("now", 0, false, true);
    Add("b3", 100);
    EXPECT_EQ(PassAfter(0), Names{"now"});
    // At 99 us nothing is due yet; one more microsecond reaches 100 and releases all three.
    EXPECT_EQ(PassAfter(99), Names{});
    EXPECT_EQ(PassAfter(1), (Names{"b1", "b2", "b3"}));
    EXPECT_EQ(PassAfter(1000), Names{"late"});
    EXPECT_EQ(scheduler.GetQueuedCount(), 0u);
}

// What the processing thread may sleep before the scheduler wants a pass:
// the first due time, never a task queued behind it; the manager answers for
// the least quiet of its processors.
TEST_F(SchedulerTest, QuietTimeIsTheWaitUntilTheFirstTaskIsDue) {
    // With no tasks the scheduler reports NothingPending rather than any finite interval.
    const TimePoint now = clock.GetTime();
    EXPECT_EQ(scheduler.GetQuietTime(now), vyx::NothingPending());
    Add("late", 300);
    Add("soon", 100);
    // Quiet time is the first due time minus the given instant. "soon" at 100 us beats "late" at
    // 300 us, so the answer is 100 us, and the manager gives the same answer because the scheduler
    // is its only processor here.
    EXPECT_EQ(scheduler.GetQuietTime(now), TimeInterval::FromMicroseconds(100));
    EXPECT_EQ(manager.GetQuietTime(now), TimeInterval::FromMicroseconds(100));
    // An instant past the first due time gives a zero interval instead of a negative one: 100
    // minus 150 comes out as 0.
    EXPECT_EQ(scheduler.GetQuietTime(now + TimeInterval::FromMicroseconds(150)), TimeInterval());
    EXPECT_EQ(PassAfter(100), Names{"soon"});
    // After "soon" runs at 100, "late" is next: 300 - 100 = 200 us.
    EXPECT_EQ(scheduler.GetQuietTime(clock.GetTime()), TimeInterval::FromMicroseconds(200));

    // Registering a plain polling processor with the manager brings the manager's answer down to a
    // zero interval, although the scheduler on its own still waits 200 us.
    struct Polling : vyx::SelfRegisteringDataProcessor {
        using SelfRegisteringDataProcessor::SelfRegisteringDataProcessor;
        void ProcessData() override {}
    } polling(&manager);
    EXPECT_EQ(manager.GetQuietTime(clock.GetTime()), TimeInterval());
}

// An immediate periodic task runs in the first pass and then every 10 s from that run: 9,999,999
// us is one short, the next microsecond reaches it, and a further 10 s runs it again.
TEST_F(SchedulerTest, ImmediatePeriodicRunsAtOnceThenEveryInterval) {
    Add("tick", 10000000, true, true);
    EXPECT_EQ(PassAfter(0), Names{"tick"});
    EXPECT_EQ(PassAfter(9999999), Names{});
    EXPECT_EQ(PassAfter(1), Names{"tick"});
    EXPECT_EQ(PassAfter(10000000), Names{"tick"});
}

// Due at 1 s but run at 6 s, the task's next due time is 7 s, not the missed slots from 2 s to 6
// s.
TEST_F(SchedulerTest, PeriodicTaskThatFallsBehindDoesNotCatchUp) {
    Add("tick", 1000000, true);
    // The pass comes 5 s late: one run, next one at the pass time + 1 s.
    EXPECT_EQ(PassAfter(6000000), Names{"tick"});
    // A second pass at the same instant runs nothing, so the missed periods are not replayed.
    EXPECT_EQ(PassAfter(0), Names{});
    EXPECT_EQ(PassAfter(999999), Names{});
    EXPECT_EQ(PassAfter(1), Names{"tick"});
    // Slightly late but still before the next period: stays on its grid.
    EXPECT_EQ(PassAfter(1000300), Names{"tick"});
    // The run at 8.0003 s kept the 9 s slot: 999,700 us later the clock reads exactly 9 s and the
    // task runs again.
    EXPECT_EQ(PassAfter(999700), Names{"tick"});
}

// Cancelling before the due time drops a task unrun and clears IsActive. A periodic task that
// cancels itself from Run finishes that run but is not queued again, so the queue ends empty.
TEST_F(SchedulerTest, CancelledTasksAreDroppedUnrun) {
    auto once = Add("once", 100);
    auto periodic = Add("periodic", 100, true);
    periodic->onRun = [&periodic] { periodic->Cancel(); };
    once->Cancel();
    EXPECT_FALSE(once->IsActive());
    EXPECT_EQ(PassAfter(100), Names{"periodic"});
    EXPECT_EQ(PassAfter(100), Names{});
    EXPECT_EQ(PassAfter(1000), Names{});
    EXPECT_EQ(scheduler.GetQueuedCount(), 0u);
}

// A finished operation cancels its time-out: the thread must not wake for
// it, and it must not stay queued until its due time.
TEST_F(SchedulerTest, CancelledTasksNeitherShortenTheQuietTimeNorStayQueued) {
    // A thousand tasks are due at 10, 20, up to 10,000 us; one task is kept at 50 ms, and a
    // ScopedTimeout is set for 30 s.
    const TimePoint start = clock.GetTime();
    std::vector<std::shared_ptr<RecordingTask>> finished;
    for (int i = 1; i <= 1000; ++i) finished.push_back(Add("finished", 10 * i));
    auto kept = Add("kept", 50000);
    auto timeout =
        std::make_unique<vyx::ScopedTimeout>(&scheduler, TimeInterval::FromSeconds(30), [] {});
    // Before any cancel, the task due at 10 us sets the quiet time.
    EXPECT_EQ(scheduler.GetQuietTime(start), TimeInterval::FromMicroseconds(10));

    for (auto& task : finished) task->Cancel();
    // Once every "finished" task is cancelled, the quiet time skips them and comes from "kept" at
    // 50,000 us, which is earlier than the 30 s timeout.
    EXPECT_EQ(scheduler.GetQuietTime(start), TimeInterval::FromMicroseconds(50000));
    EXPECT_EQ(PassAfter(0), Names{});
    // By now the cancelled tasks are gone from the queue; only kept and the timeout's task remain.
    EXPECT_EQ(scheduler.GetQueuedCount(), 2u);

    kept->Cancel();
    // Destroying the ScopedTimeout takes its task out of the schedule just as Cancel does for
    // kept, so both the scheduler and the manager report NothingPending.
    timeout.reset();
    EXPECT_EQ(scheduler.GetQuietTime(start), vyx::NothingPending());
    EXPECT_EQ(manager.GetQuietTime(start), vyx::NothingPending());
    EXPECT_EQ(PassAfter(0), Names{});
    EXPECT_EQ(scheduler.GetQueuedCount(), 0u);
}

// A task scheduled from inside Run is not picked up by the pass in progress, even when it is
// immediate and already due; the next pass at the same instant runs it.
TEST_F(SchedulerTest, TaskScheduledDuringAPassWaitsForTheNextPass) {
    auto first = Add("first", 0, false, true);
    first->onRun = [this] { Add("spawned", 0, false, true); };
    EXPECT_EQ(PassAfter(0), Names{"first"});
    EXPECT_EQ(PassAfter(0), Names{"spawned"});
}

// Exceptions from tasks do not stop a pass. All five due tasks run in schedule order, and the pass
// then rethrows the first exception it caught, the runtime_error "first", rather than the later
// logic_error.
TEST_F(SchedulerTest, ThrowingTaskDoesNotDropTheOthersOfThePass) {
    auto a = Add("a", 10);
    a->onRun = [] { throw std::runtime_error("first"); };
    Add("b", 10);
    auto c = Add("c", 10);
    c->onRun = [] { throw std::logic_error("second"); };
    Add("d", 10);
    auto p = Add("p", 10, true);
    p->onRun = [] { throw std::runtime_error("periodic"); };

    // Written out instead of using PassAfter so the log can still be checked after the expected
    // throw.
    clock.Advance(TimeInterval::FromMicroseconds(10));
    log.clear();
    try {
        manager.ProcessData();
        ADD_FAILURE() << "the pass should rethrow";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");  // the first exception of the pass
    }
    EXPECT_EQ(log, (Names{"a", "b", "c", "d", "p"}));
    // The periodic task stays scheduled even though it threw.
    EXPECT_THROW(PassAfter(10), std::runtime_error);
    EXPECT_EQ(log, Names{"p"});
}

// An UnsafeCallbackTask holding an empty boost::function lets boost::bad_function_call from the
// call propagate out of the pass.
TEST_F(SchedulerTest, EmptyCallbackRaisesBoostEmptyCall) {
    scheduler.Schedule(
        std::make_shared<vyx::UnsafeCallbackTask>(boost::function<void()>(), TimeInterval()));
    EXPECT_THROW(PassAfter(0), boost::bad_function_call);
}

// The task's use_count goes from 1 to 2 when it is scheduled and back to 1 when the scheduler is
// destroyed. The scheduler drops its reference without running the task and unregisters from its
// manager, so the later ProcessData call does not reach it.
TEST_F(SchedulerTest, DestroyingTheSchedulerReleasesQueuedTasksUnrun) {
    std::vector<std::string> ran;
    auto task = std::make_shared<RecordingTask>(&ran, "t", TimeInterval(), false, true);
    {
        vyx::DataProcessorManager localManager;
        auto local = std::make_unique<vyx::Scheduler>(&localManager, &clock);
        EXPECT_EQ(localManager.GetCount(), 1u);
        local->Schedule(task);
        EXPECT_EQ(task.use_count(), 2);
        local.reset();
        EXPECT_EQ(localManager.GetCount(), 0u);
        localManager.ProcessData();
    }
    EXPECT_EQ(task.use_count(), 1);
    EXPECT_TRUE(ran.empty());
}

// Two 10 s timeouts: after 9,999,999 us neither has fired. The one destroyed first never fires.
// The kept one fires once at 10 s and is not rescheduled, so a further 20 s adds nothing and the
// queue is empty.
TEST_F(SchedulerTest, ScopedTimeoutFiresOnceOrNeverWhenDestroyedFirst) {
    int fired = 0;
    auto kept = std::make_unique<vyx::ScopedTimeout>(&scheduler, TimeInterval::FromSeconds(10),
                                                     [&fired] { ++fired; });
    int droppedFired = 0;
    auto dropped = std::make_unique<vyx::ScopedTimeout>(&scheduler, TimeInterval::FromSeconds(10),
                                                        [&droppedFired] { ++droppedFired; });
    PassAfter(9999999);
    EXPECT_EQ(fired, 0);
    dropped.reset();  // destroyed before its time-out
    PassAfter(1);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(droppedFired, 0);
    PassAfter(20000000);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(scheduler.GetQueuedCount(), 0u);
}

// WeakTimeoutTask holds only a weak reference to its owner. With the owner alive it calls
// OnTimeout once at 5 ms. With the owner reset before the deadline it skips the call and does not
// keep the owner alive, as the expired goneRef shows.
TEST(TimeoutTasks, WeakTaskDoesNothingWhenItsOwnerIsGone) {
    struct Owner {
        int timeouts = 0;
        void OnTimeout() { ++timeouts; }
    };
    ManualTimeProvider clock;
    vyx::DataProcessorManager manager;
    vyx::Scheduler scheduler(&manager, &clock);
    auto alive = std::make_shared<Owner>();
    auto gone = std::make_shared<Owner>();
    scheduler.Schedule(
        std::make_shared<vyx::WeakTimeoutTask<Owner>>(alive, TimeInterval::FromMilliseconds(5)));
    scheduler.Schedule(
        std::make_shared<vyx::WeakTimeoutTask<Owner>>(gone, TimeInterval::FromMilliseconds(5)));
    std::weak_ptr<Owner> goneRef = gone;
    gone.reset();
    clock.Advance(TimeInterval::FromMilliseconds(5));
    manager.ProcessData();
    EXPECT_EQ(alive->timeouts, 1);
    EXPECT_TRUE(goneRef.expired());
}

// Register is idempotent, so three processors registered twice count as three. The test relies on
// a pass visiting processors in address order. The first one unregisters itself and the last: the
// middle one is still called once and the last one is not called at all.
TEST(DataProcessorManager, ProcessorMayUnregisterItselfOrAnotherDuringAPass) {
    vyx::DataProcessorManager manager;
    struct P : vyx::IDataProcessor {
        std::function<void()> action;
        int calls = 0;
        void ProcessData() override {
            ++calls;
            if (action) {
                action();
            }
        }
    };
    P procs[3];
    for (P& p : procs) {
        manager.Register(&p);
        manager.Register(&p);  // a second registration changes nothing
    }
    EXPECT_EQ(manager.GetCount(), 3u);
    // Whichever sorts first removes itself and the last one.
    P* byAddress[3] = {&procs[0], &procs[1], &procs[2]};
    std::sort(byAddress, byAddress + 3);
    byAddress[0]->action = [&] {
        manager.Unregister(byAddress[0]);
        manager.Unregister(byAddress[2]);
    };
    manager.ProcessData();
    EXPECT_EQ(byAddress[0]->calls, 1);
    EXPECT_EQ(byAddress[1]->calls, 1);
    EXPECT_EQ(byAddress[2]->calls, 0);
    EXPECT_EQ(manager.GetCount(), 1u);
}

// Tasks scheduled from other threads while the owner processes: every one
// runs exactly once, in per-thread order.
TEST(SchedulerThreads, ScheduleFromManyThreadsWhileProcessing) {
    // Four threads each schedule 500 zero-interval tasks while this thread runs passes until all
    // 2,000 have run. Each task checks that its index follows the last index seen for its thread,
    // so any reordering within one thread increments outOfOrder. lastSeen is written only by task
    // callbacks, which run on this thread.
    ManualTimeProvider clock;
    vyx::DataProcessorManager manager;
    vyx::Scheduler scheduler(&manager, &clock);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<int> lastSeen(kThreads, -1);
    std::atomic<int> outOfOrder{0};
    std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                scheduler.Schedule(std::make_shared<vyx::UnsafeCallbackTask>(
                    [&, t, i] {
                        if (lastSeen[t] + 1 != i) {
                            ++outOfOrder;
                        }
                        lastSeen[t] = i;
                        ++ran;
                    },
                    TimeInterval()));
            }
        });
    }
    // Passes run back to back; tasks scheduled during a pass wait for the next one, so the loop
    // ends only after the last task has run.
    while (ran.load() < kThreads * kPerThread) {
        manager.ProcessData();
    }
    for (auto& th : threads) {
        th.join();
    }
    // One more pass after join would run anything still queued; the count must still be exactly
    // 2,000, so no task ran twice.
    manager.ProcessData();
    EXPECT_EQ(ran.load(), kThreads * kPerThread);
    EXPECT_EQ(outOfOrder.load(), 0);
}
