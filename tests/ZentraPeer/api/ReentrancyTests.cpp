// Calls back into the library from inside its own callbacks, through the C
// interface and the C++ one: from a sign-in callback (OnAuthSuccess, then
// OnAuthLost in the same pass) and from a lobby callback (OnLobbyEntered, then
// OnLobbyLeft). The first callback of the pass makes the call; the second
// event shows whether the library still delivers after it. The events are put
// on the root facade's own facade scheduler, as the internal thread puts them.
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Zentra/IZentra.h"
#include "Zentra/ZentraC.h"
#include "ZentraPeer/Source/Api/FacadeEvents.h"
#include "ZentraPeer/Source/Api/ZentraFacade.h"
#include "tests/ZentraPeer/api/ApiTestSupport.h"

namespace {

using namespace apitest;
using zentra::api::IZentra;
using zentra::api::ZentraFactory;

// A second sign-in never leaves this machine: the token service is a closed
// loopback port. Set before anything reads the endpoint settings.
[[maybe_unused]] const bool kLoopbackOnly = [] {
    ::setenv("ZENTRA_ENDPOINT_AUTH", "127.0.0.1:1", 1);
    // The lambda runs during static initialisation, before any test body, so this variable exists
    // only to force the setenv call; the third argument 1 replaces a value already in the
    // environment.
    return true;
}();

// Via selects the interface that Act and the test body call: the C functions or the IZentra
// methods.
enum class Via { kC, kCpp };
// Callback selects the event pair QueueEvents schedules: OnAuthSuccess then OnAuthLost, or
// OnLobbyEntered then OnLobbyLeft.
enum class Callback { kSignIn, kLobby };
// Each value is one branch of Act's switch; EndsTheInstance counts kShutdown, kShutdownAndReset
// and kInitAgain as ending the instance.
enum class Action {
    kNestedProcessData,
    kSecondSignIn,
    kUnregisterItself,
    kShutdown,          // C: ZentraShutdown, which also resets
    kShutdownAndReset,  // C++ only: Shutdown, then ZentraFactory::Reset
    kInitAgain,         // shut down, reset and initialise a new instance
    kCreateLobbyThenProcessData,
};

// name points into the static names vector of AllCases and is filled in only after all cases are
// built.
struct ReentryCase {
    const char* name;
    Action action;
    Via via;
    Callback callback;
};

// gtest calls PrintTo when it prints a parameter, so failure messages show the case name instead
// of the struct's raw bytes.
void PrintTo(const ReentryCase& c, std::ostream* os) {
    *os << c.name;
}

// Records its calls; the first one runs `onFirst` once.
class Member : public zentra::api::IAuthListener,
               public zentra::api::ILobbyEnteredListener,
               public zentra::api::ILobbyLeftListener {
public:
    void OnAuthSuccess() override { Add("OnAuthSuccess"); }
    void OnAuthFailure(FailureReason) override { Add("OnAuthFailure"); }
    void OnAuthLost() override { Add("OnAuthLost"); }
    void OnLobbyEntered(const ZentraID&, zentra::api::LobbyEnterResult) override {
        Add("OnLobbyEntered");
    }
    void OnLobbyLeft(const ZentraID&, bool) override { Add("OnLobbyLeft"); }

    // Registers the object under all three listener types, so it hears both events of either
    // callback pair.
    void Register(zentra::api::IListenerRegistrar& registrar) {
        ForEachType([&](auto type, auto* l) { registrar.Register(type, l); });
    }
    void Unregister(zentra::api::IListenerRegistrar& registrar) {
        ForEachType([&](auto type, auto* l) { registrar.Unregister(type, l); });
    }

    std::vector<std::string> calls;
    std::function<void()> onFirst;

private:
    template <class F>
    void ForEachType(F&& f) {
        // Each cast yields the base subobject the listener type expects; with three bases these
        // pointers can differ from this.
        f(zentra::api::AUTH, static_cast<zentra::api::IAuthListener*>(this));
        f(zentra::api::LOBBY_ENTERED, static_cast<zentra::api::ILobbyEnteredListener*>(this));
        f(zentra::api::LOBBY_LEFT, static_cast<zentra::api::ILobbyLeftListener*>(this));
    }
    // The call is recorded before the action runs, so the first callback is in calls even when the
    // action ends the instance.
    void Add(const std::string& call) {
        calls.push_back(call);
        if (onFirst) {
            // onFirst is moved out and explicitly cleared before it runs, because a moved-from
            // std::function is unspecified; a nested ProcessData that delivers the second event
            // then finds it empty and does not run the action again.
            auto action = std::move(onFirst);
            onFirst = nullptr;
            action();
        }
    }
};

class Reentry : public ::testing::TestWithParam<ReentryCase> {
protected:
    // Reset first drops any instance a previous case left, including one made by kInitAgain, so
    // every case starts on a new instance.
    void SetUp() override {
        ZentraFactory::Reset();
        zentra = ZentraFactory::GetInstance();
        zentra->Init("client", "secret", true);
        actor.Register(*zentra->GetListenerRegistrar());
        witness.Register(*zentra->GetListenerRegistrar());
    }
    // Skipped when ZentraFactory::instance is null, as after a C shutdown or a C++ shutdown and
    // reset; otherwise ZentraShutdown ends whichever instance is current.
    void TearDown() override {
        if (ZentraFactory::instance != nullptr) {
            if (zentra::api::IListenerRegistrar* registrar = ListenerRegistrar()) {
                actor.Unregister(*registrar);
                witness.Unregister(*registrar);
            }
            ZentraShutdown();
        }
    }
    // Turns the invalid-state error the getter throws on an uninitialised instance into null, so
    // TearDown skips unregistering instead of throwing.
    zentra::api::IListenerRegistrar* ListenerRegistrar() {
        try {
            return ZentraFactory::instance->GetListenerRegistrar();
        } catch (const zentra::api::IError&) {
            return nullptr;
        }
    }

    // The two events of the case's callback, as the internal thread hands them.
    void QueueEvents() {
        // The cast reaches the concrete facade for its scheduler; an ASSERT failure returns only
        // from QueueEvents, not from the test.
        auto* facade = dynamic_cast<zentra::peer::facade::ZentraFacade*>(zentra);
        ASSERT_NE(facade, nullptr);
        zentra::peer::FacadeScheduler* scheduler = facade->GetFacadeContext()->GetFacadeScheduler();
        using namespace zentra::peer::facade;
        if (GetParam().callback == Callback::kSignIn) {
            // The events are only queued; they run when the test body calls ProcessData, and the
            // first one fires actor.onFirst.
            scheduler->Schedule(std::make_shared<AuthSuccessFacadeEvent>(User(8), "Alice"));
            scheduler->Schedule(std::make_shared<AuthLostFacadeEvent>());
        } else {
            scheduler->Schedule(
                std::make_shared<LobbyEnteredFacadeEvent>(Lobby(3), MakeLobby(3, 1, {{1, 8}}), 0));
            scheduler->Schedule(std::make_shared<LeaveLobbyFacadeEvent>(Lobby(3)));
        }
    }

    // The case's call from inside the first callback; false when it failed.
    bool Act() {
        // When c is true every branch uses the C function; C calls report failure as a false
        // result, C++ calls by throwing, which the test's lambda catches.
        const bool c = GetParam().via == Via::kC;
        switch (GetParam().action) {
            case Action::kNestedProcessData:
                if (c) return ZentraProcessData();
                zentra->ProcessData();
                return true;
            case Action::kSecondSignIn:
                if (c) {
                    ZentraUserSignInWithCredentials("login", "password");
                } else {
                    zentra->GetUser()->SignInWithCredentials("login", "password");
                }
                return true;
            case Action::kUnregisterItself:
                // Only actor unregisters; witness stays registered, so the second event reaches
                // witness but not actor.
                actor.Unregister(c ? *ZentraGetListenerRegistrar()
                                   : *zentra->GetListenerRegistrar());
                return true;
            case Action::kShutdown:
                if (c) return ZentraShutdown();
                zentra->Shutdown();
                return true;
            case Action::kShutdownAndReset:
                // C++ Shutdown keeps the object as ZentraFactory::instance; Reset clears it, which
                // ZentraShutdown does in one call.
                zentra->Shutdown();
                ZentraFactory::Reset();
                return true;
            case Action::kInitAgain:
                // The && stops at a failed shutdown, so no init is tried and Act reports false.
                if (c) return ZentraShutdown() && ZentraInit("client", "secret");
                zentra->Shutdown();
                ZentraFactory::Reset();
                // The new instance is not stored in zentra, so the checks after the pass read
                // ZentraFactory::instance instead.
                ZentraFactory::GetInstance()->Init("client", "secret", true);
                return true;
            case Action::kCreateLobbyThenProcessData:
                if (c) {
                    // The lobby creation is only requested; the nested ProcessData then runs
                    // inside the callback that is still being delivered.
                    ZentraMatchmakingCreateLobby(2, 2);
                    return ZentraProcessData();
                }
                zentra->GetMatchmaking()->CreateLobby(zentra::api::LOBBY_TYPE_PUBLIC, 2);
                zentra->ProcessData();
                return true;
        }
        // Reached only for a value outside the seven enumerators, all of which the switch handles.
        return false;
    }

    // Whether the case's call ends the instance the pass runs on.
    bool EndsTheInstance() const {
        const Action a = GetParam().action;
        return a == Action::kShutdown || a == Action::kShutdownAndReset || a == Action::kInitAgain;
    }

    IZentra* zentra = nullptr;
    Member actor;
    Member witness;
};

// The pass must finish cleanly even when the nested call ended its instance, and the listener
// calls show what was delivered after the call.
TEST_P(Reentry, TheOutermostPassEndsFirstAndLaterCallsSeeTheResult) {
    const ReentryCase& c = GetParam();
    bool acted = false;
    // acted is captured by reference and stays false when Act throws or returns false, so
    // EXPECT_TRUE(acted) fails in both cases.
    actor.onFirst = [&] {
        try {
            acted = Act();
        } catch (const zentra::api::IError& error) {
            ADD_FAILURE() << "the call threw " << error.GetName() << ": " << error.GetMsg();
        }
    };
    QueueEvents();
    if (c.via == Via::kC) {
        // One outer pass delivers both queued events; it must report success even if the call
        // inside the first callback shut the instance down.
        EXPECT_TRUE(ZentraProcessData());
    } else {
        EXPECT_NO_THROW(zentra->ProcessData());
    }
    EXPECT_TRUE(acted);

    const std::string first = c.callback == Callback::kSignIn ? "OnAuthSuccess" : "OnLobbyEntered";
    const std::string second = c.callback == Callback::kSignIn ? "OnAuthLost" : "OnLobbyLeft";
    // The event being delivered reaches every listener; nothing is delivered
    // after a shutdown.
    const std::vector<std::string> both = {first, second};
    const std::vector<std::string> firstOnly = {first};
    // For example, C_SignIn_Shutdown: witness gets OnAuthSuccess, because the event already being
    // delivered reaches every listener, but never OnAuthLost, so calls is {"OnAuthSuccess"}.
    EXPECT_EQ(witness.calls, EndsTheInstance() ? firstOnly : both);
    // actor misses the second event both when the instance ended and when it unregistered itself;
    // in UnregisterItself only witness gets both.
    const bool actorStays = !EndsTheInstance() && c.action != Action::kUnregisterItself;
    EXPECT_EQ(actor.calls, actorStays ? both : firstOnly);

    // Later calls answer as after any shutdown.
    switch (c.action) {
        case Action::kShutdown:
            if (c.via == Via::kC) {
                // ZentraShutdown also resets, so no instance remains and ZentraUserSignedIn
                // answers false instead of failing.
                EXPECT_EQ(ZentraFactory::instance, nullptr);
                EXPECT_FALSE(ZentraUserSignedIn());
            } else {
                // After a C++ Shutdown the object is still current: user access and ProcessData
                // throw invalid state, while the registrar stays reachable.
                EXPECT_EQ(ZentraFactory::instance, zentra);
                EXPECT_THROW(zentra->GetUser(), zentra::api::FacadeInvalidStateError);
                EXPECT_THROW(zentra->ProcessData(), zentra::api::FacadeInvalidStateError);
                EXPECT_NE(zentra->GetListenerRegistrar(), nullptr);
            }
            break;
        case Action::kShutdownAndReset:
            EXPECT_EQ(ZentraFactory::instance, nullptr);
            break;
        case Action::kInitAgain:
            ASSERT_NE(ZentraFactory::instance, nullptr);
            // The instance made inside the callback starts signed out and accepts ProcessData.
            EXPECT_FALSE(ZentraFactory::instance->GetUser()->SignedIn());
            EXPECT_TRUE(ZentraProcessData());
            break;
        default:
            // Every other action leaves the same instance current and working.
            EXPECT_EQ(ZentraFactory::instance, zentra);
            EXPECT_TRUE(ZentraProcessData());
            break;
    }
}

// Builds 2 callbacks × 2 interfaces × 7 actions, minus the 2 C ShutdownAndReset pairs: 26 cases.
std::vector<ReentryCase> AllCases() {
    struct ActionName {
        Action action;
        const char* name;
    };
    const ActionName actions[] = {
        {Action::kNestedProcessData, "NestedProcessData"},
        {Action::kSecondSignIn, "SecondSignIn"},
        {Action::kUnregisterItself, "UnregisterItself"},
        {Action::kShutdown, "Shutdown"},
        {Action::kShutdownAndReset, "ShutdownAndReset"},
        {Action::kInitAgain, "InitAgain"},
        {Action::kCreateLobbyThenProcessData, "CreateLobbyThenProcessData"},
    };
    // names is static so the c_str pointers outlive AllCases; they are taken only after the loop,
    // because push_back can reallocate and move the strings.
    static std::vector<std::string> names;
    std::vector<ReentryCase> cases;
    for (const Callback callback : {Callback::kSignIn, Callback::kLobby}) {
        for (const Via via : {Via::kC, Via::kCpp}) {
            for (const ActionName& a : actions) {
                // The C interface's one shutdown also resets.
                if (via == Via::kC && a.action == Action::kShutdownAndReset) continue;
                // For example, Cpp_Lobby_InitAgain.
                names.push_back(std::string(via == Via::kC ? "C_" : "Cpp_") +
                                (callback == Callback::kSignIn ? "SignIn_" : "Lobby_") + a.name);
                cases.push_back({nullptr, a.action, via, callback});
            }
        }
    }
    for (size_t i = 0; i < cases.size(); ++i) cases[i].name = names[i].c_str();
    return cases;
}

// The generator returns each case's name, which gtest requires to be unique and made of letters,
// digits and underscores; the names built above meet that.
INSTANTIATE_TEST_SUITE_P(Calls, Reentry, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<ReentryCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
