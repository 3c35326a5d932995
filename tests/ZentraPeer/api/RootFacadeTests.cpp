// The factory and the root facade: instance identity, the life cycle of Init
// and Shutdown, the watchdog of ProcessData and errors from listeners.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingCore.h"
#include "VyxUtils/Source/base/Errors.h"
#include "VyxUtils/Source/base/Time.h"
#include "Zentra/IZentra.h"
#include "ZentraPeer/Source/Api/ZentraFacade.h"
#include "tests/support/CapturingLogOutput.h"

namespace {

using zentra::api::FacadeInvalidStateError;
using zentra::api::FacadeRuntimeError;
using zentra::peer::facade::ZentraFacade;

// Sends all logging to one capturing output, so tests count logged lines by text and level.
class RootFacade : public ::testing::Test {
protected:
    RootFacade() {
        auto core = std::make_shared<vyx::LoggingCore>();
        core->SetOutputs({output});
        root = std::make_shared<vyx::LoggerRoot>(core, "zentra_peer", "00000001.test");
    }
    // Each test builds its own facade on the fixture's logger root with a new context factory, so
    // tests share no facade state.
    std::unique_ptr<ZentraFacade> MakeFacade() {
        return std::make_unique<ZentraFacade>(root,
                                              std::make_shared<zentra::peer::PeerContextFactory>());
    }

    std::shared_ptr<logtest::CapturingOutput> output = std::make_shared<logtest::CapturingOutput>();
    std::shared_ptr<vyx::ILoggerRoot> root;
};

// Returns the error text without details; returns an empty string when nothing was thrown, so a
// comparison with the expected text fails, while other exception types propagate.
template <class F>
std::string NotInitializedText(F&& call) {
    try {
        call();
    } catch (const FacadeInvalidStateError& error) {
        EXPECT_EQ(error.GetType(), zentra::api::IError::INVALID_STATE);
        return error.ToString(false);
    }
    return "";
}

// GetInstance and CreateInstance return the same object; Reset may be repeated, and an instance
// made afterwards starts uninitialised with no error.
TEST(Factory, OneInstance) {
    zentra::api::IZentra* first = zentra::api::ZentraFactory::GetInstance();
    EXPECT_EQ(zentra::api::ZentraFactory::GetInstance(), first);
    EXPECT_EQ(zentra::api::ZentraFactory::CreateInstance(), first);
    zentra::api::ZentraFactory::Reset();
    EXPECT_EQ(zentra::api::ZentraFactory::instance, nullptr);
    zentra::api::ZentraFactory::Reset();
    zentra::api::IZentra* fresh = zentra::api::ZentraFactory::GetInstance();
    EXPECT_EQ(NotInitializedText([&] { fresh->GetUser(); }),
              "ZentraInvalidStateError: Not initialized");
    EXPECT_EQ(fresh->GetError(), nullptr);
    zentra::api::ZentraFactory::Reset();
}

TEST(PublicErrors, Texts) {
    // With no message ToString gives only the type name; with details it appends them after "; ".
    const FacadeRuntimeError empty;
    EXPECT_EQ(empty.ToString(true), "ZentraRuntimeError");
    EXPECT_EQ(empty.GetType(), zentra::api::IError::RUNTIME_ERROR);
    const FacadeRuntimeError full("message", "details");
    EXPECT_EQ(full.ToString(false), "ZentraRuntimeError: message");
    EXPECT_EQ(full.ToString(true), "ZentraRuntimeError: message; details");
    // The public family does not catch the internal one.
    bool caughtAsPublic = false;
    // The inner catch for the public IError must not take the internal error; the empty outer
    // catch absorbs it so the test continues.
    try {
        try {
            throw vyx::InvalidStateError("Already initialized");
        } catch (const zentra::api::IError&) {
            caughtAsPublic = true;
        }
    } catch (const vyx::IError&) {
    }
    EXPECT_FALSE(caughtAsPublic);
}

TEST_F(RootFacade, GettersBeforeInitAndStatsAlways) {
    auto facade = MakeFacade();
    // Each getter throws not-initialised before Init, and Shutdown of an uninitialised facade must
    // not throw.
    EXPECT_EQ(NotInitializedText([&] { facade->GetUser(); }),
              "ZentraInvalidStateError: Not initialized");
    EXPECT_EQ(NotInitializedText([&] { facade->GetListenerRegistrar(); }),
              "ZentraInvalidStateError: Not initialized");
    EXPECT_EQ(NotInitializedText([&] { facade->ProcessData(); }),
              "ZentraInvalidStateError: Not initialized");
    facade->Shutdown();
}

TEST_F(RootFacade, InitTwiceAndShutdown) {
    auto facade = MakeFacade();
    facade->Init("client", "secret", "ignored/path", false);
    // The expected text derives the bit count from the pointer size, so a 64-bit build expects
    // Linux_64bit.
    EXPECT_EQ(
        output->Count("Initializing ZentraPeer at Linux_" + std::to_string(sizeof(void*) * 8) +
                          "bit platform for client clientID",
                      vyx::LOG_LEVEL_INFO),
        1u);
    zentra::api::IUser* user = facade->GetUser();
    try {
        // A second Init is refused and leaves the first one's user object in place.
        facade->Init("client", "secret", true);
        ADD_FAILURE() << "second Init accepted";
    } catch (const FacadeInvalidStateError& error) {
        EXPECT_STREQ(error.GetMsg(), "Already initialized");
    }
    EXPECT_EQ(facade->GetUser(), user);
    EXPECT_FALSE(user->SignedIn());
    // GetStats throws not-initialised even after a successful Init.
    EXPECT_EQ(NotInitializedText([&] { facade->GetStats(); }),
              "ZentraInvalidStateError: Not initialized");
    facade->ProcessData();

    // Shutdown may be repeated; afterwards the registrar stays available but other getters throw
    // and Init is refused, so a shut-down facade cannot be reused.
    facade->Shutdown();
    facade->Shutdown();
    EXPECT_EQ(NotInitializedText([&] { facade->GetMatchmaking(); }),
              "ZentraInvalidStateError: Not initialized");
    EXPECT_NE(facade->GetListenerRegistrar(), nullptr);
    EXPECT_THROW(facade->Init("client", "secret", true), FacadeInvalidStateError);
}

TEST_F(RootFacade, WatchdogWarnsOnceForALateCall) {
    vyx::ManualTimeProvider clock;
    // The manual clock becomes the facade's time source; the first call only records its time.
    vyx::ScopedTimeProvider scope(&clock);
    auto facade = MakeFacade();
    const auto call = [&] {
        try {
            facade->ProcessData();
        } catch (const FacadeInvalidStateError&) {
        }
    };
    call();
    // A 1.5 s gap exceeds the 1 s threshold and warns; the next gap of 0.5 s does not. The calls
    // throw invalid state, which the lambda ignores, yet each is still timed.
    clock.Advance(vyx::TimeInterval::FromMilliseconds(1500));
    call();
    clock.Advance(vyx::TimeInterval::FromMilliseconds(500));
    call();
    EXPECT_EQ(
        output->Count("Previous facade ProcessData call was performed", vyx::LOG_LEVEL_WARNING),
        1u);
    EXPECT_EQ(
        output->Count("Previous facade ProcessData call was performed 1.5 s ago, thereshold 1 s"),
        1u);
}

// A listener's exception leaves ProcessData as FacadeRuntimeError. The lobby
// creation fails (the operation is not part of this build) and its result
// reaches the listener through the internal thread.
TEST_F(RootFacade, ThrowingListenerBecomesRuntimeError) {
    // The listener's exception must arrive as FacadeRuntimeError with message "std::exception:
    // boom" and be logged once at error level.
    struct Thrower : zentra::api::ILobbyCreatedListener {
        void OnLobbyCreated(const zentra::api::ZentraID&, zentra::api::LobbyCreateResult) override {
            throw std::runtime_error("boom");
        }
    } thrower;
    auto facade = MakeFacade();
    facade->Init("client", "secret", true);
    facade->GetListenerRegistrar()->Register(zentra::api::LOBBY_CREATED, &thrower);
    facade->GetMatchmaking()->CreateLobby(zentra::api::LOBBY_TYPE_PUBLIC, 2);

    std::string message;
    // The result comes from the internal thread, so the loop polls every millisecond against a
    // real 20 s deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (message.empty() && std::chrono::steady_clock::now() < deadline) {
        try {
            facade->ProcessData();
        } catch (const FacadeRuntimeError& error) {
            message = error.GetMsg();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(message, "std::exception: boom");
    EXPECT_EQ(output->Count("std::exception: boom", vyx::LOG_LEVEL_ERROR), 1u);
    // Unregistered before Shutdown so the registry keeps no pointer to the local thrower.
    facade->GetListenerRegistrar()->Unregister(zentra::api::LOBBY_CREATED, &thrower);
    facade->Shutdown();
}

}  // namespace
