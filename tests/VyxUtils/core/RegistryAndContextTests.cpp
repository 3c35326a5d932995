/*
 * Tests the listener registry, the shared context services, the facade and internal schedulers,
 * and the lobby cache. Listener tests register two TestListeners under type id 7 in a fixed
 * address order and use each listener's `action` hook to register, unregister or notify again from
 * inside a callback, checking who receives which value. Context tests initialize a CommonContext,
 * FacadeContext or PeerContext and check which services exist, how shared pointers are released,
 * and what the recording logger captured. The last test posts events from a second thread while
 * the main thread processes them.
 */
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/processing/CommonContext.h"
#include "VyxUtils/Source/processing/CrossThreadSchedulers.h"
#include "VyxUtils/Source/processing/FacadeContext.h"
#include "VyxUtils/Source/processing/InternalListener.h"
#include "VyxUtils/Source/processing/ListenerRegistry.h"
#include "tests/VyxUtils/core/RecordingLoggerRoot.h"
#include "tests/support/FakePeerContext.h"

// The backend's interfaces, as far as these tests need them.
namespace zentra::common {
// An empty polymorphic type; the tests only compare pointers and use counts of it.
class IEndpointProvider {
public:
    virtual ~IEndpointProvider() = default;
};
}  // namespace zentra::common
namespace vyx {
class IHttpClient {
public:
    // Stores the worker count so a test can check the value passed to Initialize reached the
    // factory.
    explicit IHttpClient(uint32_t workers) : workers(workers) {}
    virtual ~IHttpClient() = default;
    uint32_t workers;
};
}  // namespace vyx

using zentra::common::IListener;
using zentra::common::InternalListenerRegistrar;
using zentra::common::InternalListenerRegistry;

namespace {

// The template argument 7 matches the id used in every Register, Unregister and GetListenerGroup
// call in these tests.
class ITestListener : public zentra::common::TypeAwareListener<7> {
public:
    virtual void OnEvent(int value) = 0;
};

class TestListener : public ITestListener {
public:
    // The value is recorded before the action runs, so a listener that unregisters itself still
    // shows the call it was in.
    void OnEvent(int value) override {
        calls.push_back(value);
        if (action) {
            action();
        }
    }
    std::vector<int> calls;
    // Lets a test run re-entrant code, such as unregistering or notifying again, in the middle of
    // a notification.
    std::function<void()> action;
};

class ListenerRegistryTest : public ::testing::Test {
protected:
    void Notify(int value) {
        registry->NotifyListeners<ITestListener>(boost::function<void(ITestListener*)>(
            [value](ITestListener* l) { l->OnEvent(value); }));
    }
    // The cast makes the stored pointer the ITestListener base that notifications call through,
    // and Unregister uses the same cast so that both name the same entry.
    void Register(TestListener* l) { registry->Register(7, static_cast<ITestListener*>(l)); }
    void Unregister(TestListener* l) { registry->Unregister(7, static_cast<ITestListener*>(l)); }

    std::shared_ptr<vyxtest::RecordingLoggerRoot> root =
        std::make_shared<vyxtest::RecordingLoggerRoot>();
    std::shared_ptr<InternalListenerRegistry> registry =
        std::make_shared<InternalListenerRegistry>(root);
    // Two listeners, `first` sorting before `second` in the group.
    TestListener pair[2];
    // Ordering by address fixes which listener the group serves first, and the expected call lists
    // depend on it.
    TestListener* first = std::min(&pair[0], &pair[1]);
    TestListener* second = std::max(&pair[0], &pair[1]);
};

}  // namespace

// first unregisters itself while handling 1, after recording it; second still gets 1, and
// notification 2 reaches only second.
TEST_F(ListenerRegistryTest, ListenerUnregisteringItselfDuringNotify) {
    Register(first);
    Register(second);
    first->action = [this] { Unregister(first); };
    Notify(1);
    Notify(2);
    EXPECT_EQ(first->calls, std::vector<int>{1});
    EXPECT_EQ(second->calls, (std::vector<int>{1, 2}));
}

// second is removed before its turn in the same notification, so it is skipped and the group keeps
// one entry.
TEST_F(ListenerRegistryTest, ListenerUnregisteringTheNextOneDuringNotify) {
    Register(first);
    Register(second);
    first->action = [this] { Unregister(second); };
    Notify(1);
    EXPECT_EQ(first->calls, std::vector<int>{1});
    EXPECT_TRUE(second->calls.empty());
    EXPECT_EQ(registry->GetListenerGroup(7)->GetCount(), 1u);
}

// second, the last one served, removes itself and then first; both saw 1, and nobody receives 2.
TEST_F(ListenerRegistryTest, LastListenerUnregisteringItselfAndThenTheOther) {
    Register(first);
    Register(second);
    second->action = [this] {
        Unregister(second);
        Unregister(first);
    };
    Notify(1);
    Notify(2);
    EXPECT_EQ(first->calls, std::vector<int>{1});
    EXPECT_EQ(second->calls, std::vector<int>{1});
}

// A callback that notifies the same type again (a caller processing from
// inside its own callback): each notification reaches every listener once,
// the outer one goes on after the nested one, and a listener that leaves
// during the nested one is skipped by both.
struct NestedCase {
    // Used as the test name, both by PrintTo and by the naming lambda in the instantiation.
    const char* name;
    bool secondLeavesInNested;
    std::vector<int> firstCalls;
    std::vector<int> secondCalls;
};

void PrintTo(const NestedCase& c, std::ostream* os) {
    *os << c.name;
}

class NestedNotification : public ListenerRegistryTest,
                           public ::testing::WithParamInterface<NestedCase> {};

// AllStay trace: first gets 1 and notifies 2, which reaches first and then second; the outer
// notification then gives 1 to second, so first has {1,2} and second has {2,1}. In the other case
// second leaves while handling 2 and the outer pass skips it, which leaves {2}.
TEST_P(NestedNotification, EachNotificationKeepsItsOwnPlace) {
    Register(first);
    Register(second);
    first->action = [this] {
        // Clearing the hook before the nested call makes the nested notification call first
        // without recursing again.
        first->action = nullptr;
        Notify(2);
    };
    if (GetParam().secondLeavesInNested) second->action = [this] { Unregister(second); };
    Notify(1);
    EXPECT_EQ(first->calls, GetParam().firstCalls);
    EXPECT_EQ(second->calls, GetParam().secondCalls);
    Notify(3);
    EXPECT_EQ(first->calls.back(), 3);
    // Only a listener that stayed registered receives 3.
    EXPECT_EQ(second->calls.back() == 3, !GetParam().secondLeavesInNested);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NestedNotification,
    ::testing::Values(NestedCase{"AllStay", false, {1, 2}, {2, 1}},
                      NestedCase{"NextLeavesInTheNestedOne", true, {1, 2}, {2}}),
    [](const ::testing::TestParamInfo<NestedCase>& info) { return info.param.name; });

// Notifying with no listeners logs a debug line under the "GenericListenerRegistry" context, and
// afterwards GetListenerGroup(7) reports a count of 0.
TEST_F(ListenerRegistryTest, NoListenersLogsAtDebugLevel) {
    Notify(1);
    EXPECT_EQ(root->Count("No registered listeners of type 7", vyx::LOG_LEVEL_DEBUG,
                          "GenericListenerRegistry"),
              1u);
    EXPECT_EQ(registry->GetListenerGroup(7)->GetCount(), 0u);
}

// Registering twice keeps a single entry: one notification is one call, one Unregister removes it,
// and a second Unregister is expected to do nothing.
TEST_F(ListenerRegistryTest, DoubleRegistrationIsOneEntry) {
    Register(first);
    Register(first);
    Notify(1);
    EXPECT_EQ(first->calls, std::vector<int>{1});
    Unregister(first);
    Notify(2);
    EXPECT_EQ(first->calls, std::vector<int>{1});
    Unregister(first);  // not registered: nothing happens
}

// The listener registers itself through the registrar when built and is gone once it leaves scope;
// id 1000 is accepted even though no listener type uses it.
TEST_F(ListenerRegistryTest, SelfRegisteringListenerFollowsItsLifetimeAndIdsAreNotRangeChecked) {
    auto registrar = std::make_shared<InternalListenerRegistrar>(registry);
    struct Self : zentra::common::InternalSelfRegisteringListener<ITestListener> {
        using InternalSelfRegisteringListener::InternalSelfRegisteringListener;
        void OnEvent(int value) override { seen += value; }
        int seen = 0;
    };
    {
        Self listener(registrar);
        EXPECT_EQ(registry->GetListenerGroup(7)->GetCount(), 1u);
        Notify(5);
        EXPECT_EQ(listener.seen, 5);
    }
    EXPECT_EQ(registry->GetListenerGroup(7)->GetCount(), 0u);
    TestListener outOfRange;
    registrar->Register(1000, &outOfRange);
    EXPECT_EQ(registry->GetListenerGroup(1000)->GetCount(), 1u);
}

// The listener given to ListenerCaller is called before the registered ones; a caller built
// without one reaches only the registered listener.
TEST_F(ListenerRegistryTest, ListenerCallerServesTheRequestListenerThenTheRegisteredOnes) {
    auto own = std::make_shared<TestListener>();
    std::vector<std::string> order;
    own->action = [&order] { order.push_back("own"); };
    first->action = [&order] { order.push_back("registered"); };
    Register(first);
    const zentra::common::ListenerCaller<ITestListener> withOwn(registry, own);
    withOwn.Call([](ITestListener* l) { l->OnEvent(3); });
    EXPECT_EQ(order, (std::vector<std::string>{"own", "registered"}));
    EXPECT_EQ(own->calls, std::vector<int>{3});
    const zentra::common::ListenerCaller<ITestListener> without(registry);
    without.Call([](ITestListener* l) { l->OnEvent(4); });
    EXPECT_EQ(first->calls, (std::vector<int>{3, 4}));
    EXPECT_EQ(own->calls, std::vector<int>{3});
}

namespace {
// Has the signature SetHttpClientFactory accepts; the worker count becomes visible on the client
// it returns.
std::shared_ptr<zentra::common::IHttpClient> MakeTestHttpClient(
    const std::shared_ptr<vyx::ILoggerRoot>&, vyx::IDataProcessorManager*, uint32_t workers) {
    return std::make_shared<zentra::common::IHttpClient>(workers);
}
}  // namespace

// Before Initialize the scheduler is null. Afterwards one data processor, the scheduler, is
// registered, and no HTTP client exists because the second argument is false.
TEST(CommonContext, InitializeBuildsTheSharedServices) {
    auto root = std::make_shared<vyxtest::RecordingLoggerRoot>();
    zentra::common::CommonContext context("id", "secret");
    EXPECT_EQ(context.GetScheduler(), nullptr);
    context.Initialize(root, false, 1);
    EXPECT_EQ(context.GetClientId(), "id");
    EXPECT_EQ(context.GetClientSecret(), "secret");
    ASSERT_NE(context.GetDataProcessorManager(), nullptr);
    EXPECT_EQ(context.GetDataProcessorManager()->GetCount(), 1u);  // the scheduler
    EXPECT_NE(context.GetScheduler(), nullptr);
    EXPECT_NE(context.GetListenerRegistry(), nullptr);
    EXPECT_NE(context.GetListenerRegistrar(), nullptr);
    EXPECT_EQ(context.GetLoggerRoot(), root);
    EXPECT_EQ(context.GetHttpClient(), nullptr);
}

TEST(CommonContext, HttpClientOnlyWhenAskedFor) {
    // The factory is static state, so it is reset at the end of the test to keep other tests from
    // seeing it.
    zentra::common::CommonContext::SetHttpClientFactory(&MakeTestHttpClient);
    auto root = std::make_shared<vyxtest::RecordingLoggerRoot>();
    zentra::common::CommonContext without("id", "secret");
    without.Initialize(root, false, 1);
    EXPECT_EQ(without.GetHttpClient(), nullptr);
    zentra::common::CommonContext with("id", "secret");
    // true asks for an HTTP client; 3 reaches the factory as the worker count.
    with.Initialize(root, true, 3);
    ASSERT_NE(with.GetHttpClient(), nullptr);
    EXPECT_EQ(with.GetHttpClient()->workers, 3u);
    zentra::common::CommonContext::SetHttpClientFactory(nullptr);
}

TEST(CommonContext, EndpointProviderIsReplacedAndReleased) {
    zentra::common::CommonContext context("id", "secret");
    context.Initialize(std::make_shared<vyxtest::RecordingLoggerRoot>(), false, 1);
    EXPECT_EQ(context.GetEndpointProvider(), nullptr);
    auto a = std::make_shared<zentra::common::IEndpointProvider>();
    auto b = std::make_shared<zentra::common::IEndpointProvider>();
    context.SetEndpointProvider(a);
    EXPECT_EQ(context.GetEndpointProvider(), a);
    context.SetEndpointProvider(b);
    EXPECT_EQ(context.GetEndpointProvider(), b);
    // A use count of 1 shows that replacing the provider released the context's reference to the
    // first one.
    EXPECT_EQ(a.use_count(), 1);
}

// While the task is queued the scheduler holds the second reference. Destroying the context
// releases it (count back to 1), and the task never ran, because ProcessData was never called.
TEST(CommonContext, DestroyingReleasesQueuedTasksUnrun) {
    bool ran = false;
    auto task = std::make_shared<vyx::UnsafeCallbackTask>([&ran] { ran = true; },
                                                          vyx::TimeInterval::FromSeconds(5));
    {
        zentra::common::CommonContext context("id", "secret");
        context.Initialize(std::make_shared<vyxtest::RecordingLoggerRoot>(), false, 1);
        context.GetScheduler()->Schedule(task);
        EXPECT_EQ(task.use_count(), 2);
    }
    EXPECT_EQ(task.use_count(), 1);
    EXPECT_FALSE(ran);
}

namespace {

class TestFacadeEvent : public zentra::peer::FacadeEvent {
public:
    TestFacadeEvent(std::string name, bool logged, std::vector<std::string>* log)
        : FacadeEvent(name, logged), log_(log) {}
    // Records the call order, the logger's name and the context, so the test can check what
    // dispatch passes in.
    void Dispatch(vyx::ContextLogger& logger, zentra::peer::FacadeContext* context) override {
        log_->push_back(GetName());
        lastLoggerName = logger.GetName();
        lastContext = context;
    }
    std::string ToString() const override { return "TestFacadeEvent " + GetName(); }
    std::string lastLoggerName;
    zentra::peer::FacadeContext* lastContext = nullptr;

private:
    std::vector<std::string>* log_;
};

}  // namespace

// Events run in scheduling order on a ProcessData call, not on Schedule. The unlogged event leaves
// no lines; the logged one leaves a debug "Scheduling" line and an info "Running" line, both
// holding its ToString text (count 2), and it is dispatched with a logger named after itself.
TEST(FacadeScheduler, TraceLinesOnlyForLoggedEventsAndOrderKept) {
    vyx::ManualTimeProvider clock;
    vyx::ScopedTimeProvider installed(&clock);
    auto root = std::make_shared<vyxtest::RecordingLoggerRoot>();
    zentra::peer::FacadeContext context(root);
    std::vector<std::string> ran;
    auto quiet = std::make_shared<TestFacadeEvent>("QuietEvent", false, &ran);
    auto loud = std::make_shared<TestFacadeEvent>("LoudEvent", true, &ran);
    context.GetFacadeScheduler()->Schedule(quiet);
    context.GetFacadeScheduler()->Schedule(loud);
    EXPECT_TRUE(ran.empty());
    context.GetDataProcessorManager()->ProcessData();
    EXPECT_EQ(ran, (std::vector<std::string>{"QuietEvent", "LoudEvent"}));
    EXPECT_EQ(root->Count("QuietEvent"), 0u);
    EXPECT_EQ(root->Count("Scheduling (0x", vyx::LOG_LEVEL_DEBUG, "FacadeScheduler"), 1u);
    EXPECT_EQ(root->Count("Running (0x", vyx::LOG_LEVEL_INFO, "FacadeScheduler"), 1u);
    EXPECT_EQ(root->Count(") TestFacadeEvent LoudEvent"), 2u);
    EXPECT_EQ(loud->lastLoggerName, "LoudEvent");
    EXPECT_EQ(loud->lastContext, &context);
}

// Destroying the facade context with an event still queued drops the event without dispatching it,
// leaving the test as its only owner; the test also checks the context's default services.
TEST(FacadeContext, DestroyedWithQueuedEventsDiscardsThemUnrun) {
    std::vector<std::string> ran;
    auto event = std::make_shared<TestFacadeEvent>("Late", false, &ran);
    {
        auto context = std::make_unique<zentra::peer::FacadeContext>(
            std::make_shared<vyxtest::RecordingLoggerRoot>());
        context->GetFacadeScheduler()->Schedule(event);
        EXPECT_EQ(context->GetInternalScheduler(), nullptr);
        EXPECT_EQ(context->GetZentraID(), vyx::UserID());
        EXPECT_NE(context->GetLobbyCache(), nullptr);
        EXPECT_NE(context->GetPingTable(), nullptr);
        EXPECT_EQ(context->GetLobbyList(), nullptr);
    }
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(event.use_count(), 1);
}

// Put with a lobby whose id is already cached replaces the entry, so the count stays 1 and Find
// returns the newer copy; after Remove, Find returns nullptr.
TEST(FacadeContext, LobbyCachePutFindRemove) {
    zentra::peer::LobbyCache cache;
    auto lobby = std::make_shared<vyx::Lobby>();
    lobby->SetLobbyID(vyx::LobbyID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_LOBBY, 5)));
    cache.Put(lobby);
    auto newer = std::make_shared<vyx::Lobby>(*lobby);
    cache.Put(newer);
    EXPECT_EQ(cache.GetCount(), 1u);
    EXPECT_EQ(cache.Find(lobby->GetLobbyID()), newer);
    cache.Remove(lobby->GetLobbyID());
    EXPECT_EQ(cache.Find(lobby->GetLobbyID()), nullptr);
}

namespace {

class TestInternalEvent : public zentra::peer::InternalEvent {
public:
    explicit TestInternalEvent(std::atomic<int>* counter, int index, std::vector<int>* order)
        : InternalEvent("TestInternalEvent", true),
          counter_(counter),
          index_(index),
          order_(order) {}
    // Runs on whichever thread calls ProcessData, here the test's main thread, so `order` is
    // written by that thread only.
    void Execute(vyx::ContextLogger&, zentra::peer::PeerContext* context) override {
        order_->push_back(index_);
        seenContext = context;
        ++*counter_;
    }
    std::string ToString() const override { return "TestInternalEvent"; }
    zentra::peer::PeerContext* seenContext = nullptr;

private:
    std::atomic<int>* counter_;
    int index_;
    std::vector<int>* order_;
};

}  // namespace

// The caller's thread posts while the internal side processes: every event
// runs once, in posting order, with the peer context.
TEST(InternalScheduler, EventsPostedFromAnotherThreadRunInOrder) {
    // 300 events are posted from a second thread while the main thread processes them. A sorted
    // order list shows they ran in posting order, and 300 "Running" info lines show each ran once.
    auto root = std::make_shared<vyxtest::RecordingLoggerRoot>();
    zentra::peer::PeerContext context("id", "secret");
    context.Initialize(root, false, 1);
    std::atomic<int> counter{0};
    std::vector<int> order;
    constexpr int kEvents = 300;
    std::vector<std::shared_ptr<TestInternalEvent>> events;
    for (int i = 0; i < kEvents; ++i) {
        events.push_back(std::make_shared<TestInternalEvent>(&counter, i, &order));
    }
    std::thread poster([&] {
        for (auto& e : events) {
            context.GetInternalScheduler()->Schedule(e);
        }
    });
    // Keeps processing until every event has run, since the poster thread may still be scheduling
    // when a pass finds the queue empty.
    while (counter.load() < kEvents) {
        context.GetDataProcessorManager()->ProcessData();
    }
    poster.join();
    ASSERT_EQ(order.size(), static_cast<size_t>(kEvents));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(events.front()->seenContext, &context);
    EXPECT_EQ(root->Count("Running (0x", vyx::LOG_LEVEL_INFO, "InternalScheduler"),
              static_cast<size_t>(kEvents));
}
