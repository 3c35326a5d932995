/*
 * Drives InternalThread end to end with a fake PeerContext and a logger root that records each
 * line. Building the thread creates the context through the factory, links its internal and facade
 * schedulers to the FacadeContext and starts the loop; destroying it tears the managers down in
 * reverse order. Tests post events from the test thread to the internal thread, and replies are
 * dispatched only when the test thread pumps the facade's data processors. Shared state is
 * process-wide: the Journal singleton is cleared for each test, and the FailInitialize and
 * FailManagers flags are reset by every test that sets them. Processors created on the internal
 * thread are removed there before the thread goes away.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/processing/CrossThreadSchedulers.h"
#include "VyxUtils/Source/processing/FacadeContext.h"
#include "VyxUtils/Source/processing/InternalThread.h"
#include "VyxUtils/Source/records/Constants.h"
#include "tests/VyxUtils/core/RecordingLoggerRoot.h"
#include "tests/support/FakePeerContext.h"

using zentra::peer::FacadeContext;
using zentra::peer::InternalThread;
using zentra::peer::PeerContext;

namespace {

using Factory = zentra::common::ContextFactory<PeerContext, 1>;

// Keeps a reference to the context the thread builds.
class CapturingFactory : public Factory {
public:
    // Forwards to the base factory, then keeps a weak_ptr so a test can reach the context without
    // extending its life; the expired check after a thread's scope relies on this.
    void Create(std::shared_ptr<PeerContext>& out, const std::shared_ptr<vyx::ILoggerRoot>& root,
                const std::string& id, const std::string& secret) override {
        Factory::Create(out, root, id, secret);
        created = out;
    }
    std::weak_ptr<PeerContext> created;
};

// Waits for a condition that the other thread makes true within a few turns;
// the cap only guards against a hang.
template <class F>
bool WaitFor(F condition) {
    // Polls every millisecond; the 20-second deadline only turns a hang into a failed expectation.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs a callable once on the internal thread (posted as a request).
struct Install : zentra::peer::InternalEvent {
    Install(std::function<void(PeerContext*)> f)
        : InternalEvent("Install", false), f(std::move(f)) {}
    // Calls f with the thread's context, on the internal thread.
    void Execute(vyx::ContextLogger&, PeerContext* c) override { f(c); }
    std::string ToString() const override { return "Install"; }
    std::function<void(PeerContext*)> f;
};

class InternalThreadTest : public ::testing::Test {
protected:
    // Runs f on the internal thread at its next pass.
    void Post(std::function<void(PeerContext*)> f) {
        // Needs the internal scheduler that a running InternalThread installs in the facade, so it
        // is called only after the thread is built.
        facade->GetInternalScheduler()->Schedule(std::make_shared<Install>(std::move(f)));
    }

    // The Journal is process-wide; clearing it here keeps entries from earlier tests out of the
    // order checks.
    InternalThreadTest() { vyxtest::Journal::Get().Clear(); }

    std::shared_ptr<vyxtest::RecordingLoggerRoot> root =
        std::make_shared<vyxtest::RecordingLoggerRoot>();
    std::shared_ptr<CapturingFactory> factory = std::make_shared<CapturingFactory>();
    // These are built before any thread in a test body, so they outlive that thread.
    std::shared_ptr<FacadeContext> facade = std::make_shared<FacadeContext>(root);
};

// Runs a callable on the internal thread each turn (as a data processor).
class TurnProcessor : public vyx::SelfRegisteringDataProcessor {
public:
    TurnProcessor(vyx::IDataProcessorManager* manager, std::function<void()> action)
        : SelfRegisteringDataProcessor(manager), action_(std::move(action)) {}
    void ProcessData() override { action_(); }

private:
    std::function<void()> action_;
};

}  // namespace

TEST_F(InternalThreadTest, StartLinksSchedulersAndStopTearsDownInOrder) {
    {
        InternalThread thread(root, factory, facade, "client", "secret");
        auto context = factory->created.lock();
        ASSERT_TRUE(context);
        EXPECT_EQ(context->GetClientId(), "client");
        // After start, the facade and the context hold the same internal scheduler and the same
        // facade scheduler.
        EXPECT_EQ(facade->GetInternalScheduler(), context->GetInternalScheduler());
        EXPECT_EQ(context->GetFacadeScheduler(), facade->GetFacadeScheduler());
        EXPECT_EQ(root->Count("begin", vyx::LOG_LEVEL_INFO, "InternalThread"), 1u);
    }
    // Destroying the thread released the last owner of the context.
    EXPECT_TRUE(factory->created.expired());
    EXPECT_EQ(root->Count("end", vyx::LOG_LEVEL_INFO, "InternalThread"), 1u);
    // Managers are destroyed in the reverse of their creation order, and the entered flags are
    // cleared last.
    const std::vector<std::string> expected = {"create AuthManager",
                                               "create NetworkingManager",
                                               "create LobbyDataManager",
                                               "create LobbyMembershipManager",
                                               "create DebugManager",
                                               "destroy DebugManager",
                                               "destroy LobbyMembershipManager",
                                               "destroy LobbyDataManager",
                                               "destroy NetworkingManager",
                                               "destroy AuthManager",
                                               "clear entered flags"};
    EXPECT_EQ(vyxtest::Journal::Get().Entries(), expected);
}

TEST_F(InternalThreadTest, RequestCrossesToTheInternalThreadAndBack) {
    struct Reply : zentra::peer::FacadeEvent {
        Reply(std::atomic<int>* got) : FacadeEvent("Reply", false), got(got) {}
        // Runs where the facade pumps its processors, which here is the test thread inside
        // WaitFor.
        void Dispatch(vyx::ContextLogger&, FacadeContext*) override { ++*got; }
        std::string ToString() const override { return "Reply"; }
        std::atomic<int>* got;
    };
    struct Request : zentra::peer::InternalEvent {
        Request(std::atomic<int>* got) : InternalEvent("Request", true), got(got) {}
        void Execute(vyx::ContextLogger&, PeerContext* context) override {
            // Recorded on the internal thread; the test reads it only after the reply has arrived.
            threadName = vyx::GetCurrentThreadName();
            context->GetFacadeScheduler()->Schedule(std::make_shared<Reply>(got));
        }
        std::string ToString() const override { return "Request"; }
        std::atomic<int>* got;
        std::string threadName;
    };
    std::atomic<int> replies{0};
    InternalThread thread(root, factory, facade, "client", "secret");
    auto request = std::make_shared<Request>(&replies);
    facade->GetInternalScheduler()->Schedule(request);
    EXPECT_TRUE(WaitFor([&] {
        // The reply is dispatched only when the facade's data processors run, so the wait pumps
        // them on each check.
        facade->GetDataProcessorManager()->ProcessData();
        return replies.load() == 1;
    }));
    EXPECT_EQ(request->threadName, vyx::INTERNAL_THREAD_NAME);
    EXPECT_EQ(root->Count("Running (0x", vyx::LOG_LEVEL_INFO, "InternalScheduler"), 1u);
}

// Work posted from another thread wakes the thread between its passes: with
// passes an hour apart, a request posted while the thread waits still runs
// at once, and stopping the thread does not wait for the hour either.
TEST_F(InternalThreadTest, PostedWorkWakesTheThreadBetweenPasses) {
    struct Probe : zentra::peer::InternalEvent {
        explicit Probe(std::atomic<int>* ran) : InternalEvent("Probe", false), ran(ran) {}
        void Execute(vyx::ContextLogger&, PeerContext*) override { ++*ran; }
        std::string ToString() const override { return "Probe"; }
        std::atomic<int>* ran;
    };
    std::atomic<int> ran{0};
    // The last argument sets the pass interval to one hour; each probe must still run within the
    // wait.
    InternalThread thread(root, factory, facade, "client", "secret", std::chrono::hours(1));
    for (int request = 1; request <= 3; ++request) {
        facade->GetInternalScheduler()->Schedule(std::make_shared<Probe>(&ran));
        // Each wait needs the count to reach exactly the number of the request just posted: 1,
        // then 2, then 3.
        EXPECT_TRUE(WaitFor([&] { return ran.load() == request; })) << request;
        // Let the thread reach its wait before the next request.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Between passes the thread sleeps until its first timer unless a processor
// polls something nobody signals (it then keeps the 1 ms pass), or a clock
// that tests move by hand is installed (a jump would go unnoticed).
struct PaceCase {
    const char* name;
    // Whether the counting processor reports that it polls.
    bool processorPolls;
    // Whether a hand-moved clock is installed for the test.
    bool manualClock;
    // Whether passes are expected at about a 1 ms pace before the timer.
    bool expectTicks;
};

void PrintTo(const PaceCase& c, std::ostream* os) {
    *os << c.name;
}

class InternalThreadPace : public InternalThreadTest,
                           public ::testing::WithParamInterface<PaceCase> {};

TEST_P(InternalThreadPace, PassesBeforeATimerDueIn80Ms) {
    // A processor that counts the passes and says whether it polls.
    class CountingProcessor : public vyx::SelfRegisteringDataProcessor {
    public:
        CountingProcessor(vyx::IDataProcessorManager* manager, bool polls)
            : SelfRegisteringDataProcessor(manager), polls_(polls) {}
        void ProcessData() override { ++passes; }
        // Returns a default TimeInterval when polling and NothingPending otherwise; only the
        // latter lets the thread sleep until its timer.
        vyx::TimeInterval GetQuietTime(vyx::TimePoint) const override {
            return polls_ ? vyx::TimeInterval() : vyx::NothingPending();
        }
        std::atomic<int> passes{0};

    private:
        bool polls_;
    };
    const PaceCase& pace = GetParam();
    vyx::ManualTimeProvider manual;
    // The optional installs the manual clock only in that case. Being declared before the thread,
    // it uninstalls the clock only after the thread is gone.
    std::optional<vyx::ScopedTimeProvider> installed;
    if (pace.manualClock) installed.emplace(&manual);

    std::unique_ptr<CountingProcessor> processor;
    std::atomic<int> passesAtTimer{-1};
    std::atomic<bool> removed{false};
    InternalThread thread(root, factory, facade, "client", "secret");
    // The processor and an 80 ms timer are created on the internal thread; the timer stores how
    // many passes the processor had seen by then.
    Post([&](PeerContext* c) {
        processor =
            std::make_unique<CountingProcessor>(c->GetDataProcessorManager(), pace.processorPolls);
        c->GetScheduler()->Schedule(std::make_shared<vyx::UnsafeCallbackTask>(
            [&] { passesAtTimer = processor->passes.load(); },
            vyx::TimeInterval::FromMilliseconds(80)));
    });
    // With the manual clock, 80 real milliseconds pass at the 1 ms pace before the clock is moved
    // on and the timer comes due.
    if (pace.manualClock) {
        // The pace shows in the passes before the clock is moved on.
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        manual.Advance(vyx::TimeInterval::FromMilliseconds(80));
    }
    // passesAtTimer starts at -1, so any value of 0 or more means the timer ran.
    ASSERT_TRUE(WaitFor([&] { return passesAtTimer.load() >= 0; }));
    if (pace.expectTicks) {
        // About 80 at a 1 ms pace; a loaded machine gives fewer.
        EXPECT_GE(passesAtTimer.load(), 20);
    } else {
        // The pass that installed it, the timer's own, and few if any else.
        EXPECT_LE(passesAtTimer.load(), 5);
    }
    // Destroys the processor on the internal thread; the wait makes sure this happens before the
    // thread and its context go.
    Post([&](PeerContext*) {
        processor.reset();
        removed = true;
    });
    EXPECT_TRUE(WaitFor([&] { return removed.load(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InternalThreadPace,
    ::testing::Values(PaceCase{"NothingPolls_SleepsUntilTheTimer", false, false, false},
                      PaceCase{"AProcessorPolls_KeepsThe1MsPass", true, false, true},
                      PaceCase{"ManualClock_KeepsThe1MsPass", false, true, true}),
    [](const ::testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

// Turn 1 throws a vyx error and turn 2 throws an int. Each must be logged once at fatal level
// while turns keep coming, up to at least turn 4.
TEST_F(InternalThreadTest, ExceptionsOfATurnAreLoggedAndTheLoopGoesOn) {
    std::atomic<int> turns{0};
    std::unique_ptr<TurnProcessor> processor;
    InternalThread thread(root, factory, facade, "client", "secret");
    // Install the throwing processor from the internal thread itself.
    Post([&](PeerContext* c) {
        processor = std::make_unique<TurnProcessor>(c->GetDataProcessorManager(), [&turns] {
            const int n = ++turns;
            if (n == 1) {
                throw vyx::RuntimeError("boom %d", 1);
            }
            if (n == 2) {
                throw 42;
            }
        });
    });
    EXPECT_TRUE(WaitFor([&] { return turns.load() >= 4; }));
    // The vyx error's text comes first, followed by the loop's own note, in one fatal line.
    EXPECT_EQ(root->Count("Error: RuntimeError: boom 1; Caught vyx exception in internal thread; "
                          "this should not happen",
                          vyx::LOG_LEVEL_FATAL, "InternalThread"),
              1u);
    EXPECT_EQ(root->Count("Caught unknown exception in internal thread; this should not happen",
                          vyx::LOG_LEVEL_FATAL, "InternalThread"),
              1u);
    // Remove the processor on the internal thread before the context goes.
    std::atomic<bool> removed{false};
    Post([&](PeerContext*) {
        processor.reset();
        removed = true;
    });
    EXPECT_TRUE(WaitFor([&] { return removed.load(); }));
}

// A manual clock lets one turn appear to take 1.5 s without any real waiting.
TEST_F(InternalThreadTest, LateTurnLogsTheWatchdogWarning) {
    vyx::ManualTimeProvider clock;
    vyx::ScopedTimeProvider installedClock(&clock);
    std::atomic<int> turns{0};
    std::unique_ptr<TurnProcessor> processor;
    InternalThread thread(root, factory, facade, "client", "secret");
    std::atomic<bool> done{false};
    Post([&](PeerContext* c) {
        processor = std::make_unique<TurnProcessor>(c->GetDataProcessorManager(), [&] {
            // Only turn 3 moves the clock, so exactly one gap exceeds the 1 s threshold.
            if (++turns == 3) {
                // This turn takes 1.5 s of the manual clock.
                clock.Advance(vyx::TimeInterval::FromMilliseconds(1500));
            }
        });
    });
    EXPECT_TRUE(WaitFor([&] {
        return root->Count(
                   "Previous internal ProcessData call was performed 1.5 s ago, thereshold 1 s",
                   vyx::LOG_LEVEL_WARNING, "InternalThread") == 1;
    }));
    Post([&](PeerContext*) {
        processor.reset();
        done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done.load(); }));
    // Counted by prefix, so the warning must not appear for any other turn, including those after
    // the removal is posted.
    EXPECT_EQ(root->Count("Previous internal ProcessData call"), 1u);
}

TEST_F(InternalThreadTest, ContextThatCannotBeBuiltFailsTheConstructor) {
    // The flag is static, so it is cleared again after the try to keep later tests unaffected.
    PeerContext::FailInitialize() = true;
    try {
        InternalThread thread(root, factory, facade, "client", "secret");
        ADD_FAILURE() << "the constructor should fail";
    } catch (const vyx::IRuntimeError& e) {
        EXPECT_STREQ(e.GetMsg(), "cannot build the peer context");
    }
    PeerContext::FailInitialize() = false;
    // A failed start leaves the facade without an internal scheduler.
    EXPECT_EQ(facade->GetInternalScheduler(), nullptr);
    EXPECT_EQ(
        root->Count("Failed to start the internal thread", vyx::LOG_LEVEL_FATAL, "InternalThread"),
        1u);
    // The context failed before any manager was built, so not even the teardown entry is recorded.
    EXPECT_TRUE(vyxtest::Journal::Get().Entries().empty());  // no managers were built
}

TEST_F(InternalThreadTest, ManagerFailureIsLoggedAndTheThreadKeepsServing) {
    // Manager creation fails, yet the constructor returns and the thread still runs posted events.
    PeerContext::FailManagers() = true;
    struct Probe : zentra::peer::InternalEvent {
        explicit Probe(std::atomic<bool>* ran) : InternalEvent("Probe", false), ran(ran) {}
        void Execute(vyx::ContextLogger&, PeerContext*) override { *ran = true; }
        std::string ToString() const override { return "Probe"; }
        std::atomic<bool>* ran;
    };
    std::atomic<bool> ran{false};
    {
        InternalThread thread(root, factory, facade, "client", "secret");
        facade->GetInternalScheduler()->Schedule(std::make_shared<Probe>(&ran));
        EXPECT_TRUE(WaitFor([&] { return ran.load(); }));
    }
    PeerContext::FailManagers() = false;
    EXPECT_EQ(root->Count("Error: InvalidStateError: manager failed; Creating the managers failed",
                          vyx::LOG_LEVEL_FATAL, "InternalThread"),
              1u);
    EXPECT_EQ(root->Count("end", vyx::LOG_LEVEL_INFO, "InternalThread"), 1u);
    // No managers were created, so teardown records only the clearing of the flags.
    EXPECT_EQ(vyxtest::Journal::Get().Entries(), std::vector<std::string>{"clear entered flags"});
}
