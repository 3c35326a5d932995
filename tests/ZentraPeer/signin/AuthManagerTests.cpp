// The auth manager: one facade event per sign-in result with the failure
// reason of each cause, the loss of a sign-in, and the one NAT detection a
// success queues behind the operations already waiting.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/Operations/AuthManager.h"
#include "ZentraPeer/Source/Operations/NatDetectionOperation.h"
#include "ZentraPeer/Source/Operations/SignInOperations.h"
#include "tests/ZentraPeer/signin/SignInTestSupport.h"
#include "tests/support/CaseNames.h"

namespace {

using signintest::PeerFixture;
using tdtest::DesktopScript;
using tdtest::FakeDesktopService;
using tdtest::FakeDesktopServiceOptions;
using tdtest::ScriptedResponse;
using zentra::peer::AuthManager;

// The single success event that every successful sign-in in these tests should dispatch: user id
// 123 with the test user name.
const std::string kAuthSuccess = std::string("auth_success:123:") + signintest::kUserName;

// An operation that waits until the test lets it end.
class BlockingOperation : public zentra::peer::InternalOperation {
public:
    // Finishes on the first Process call after released turns true; until then each pass leaves it
    // running, up to its 60-second limit.
    class Wait : public zentra::peer::InternalSubOperation {
    public:
        Wait(const std::shared_ptr<vyx::ILoggerRoot>& root, BlockingOperation* operation)
            : InternalSubOperation("Wait", root, operation, vyx::TimeInterval::FromSeconds(60)),
              operation_(operation) {}
        void Process() override {
            if (operation_->released) Finish();
        }

    private:
        BlockingOperation* operation_;
    };

    // Yields one Wait and nothing more, so it occupies the runner's queue until the test sets
    // released; its finish and error notifications do nothing.
    BlockingOperation(const std::shared_ptr<vyx::ILoggerRoot>& root,
                      zentra::peer::PeerContext* context)
        : InternalOperation("BlockingOperation", root, context), root_(root) {}
    std::shared_ptr<zentra::peer::InternalSubOperation> CreateNextSubOperation() override {
        // done_ makes the second call return nullptr, which ends the operation once Wait has
        // finished.
        if (done_) return nullptr;
        done_ = true;
        return std::make_shared<Wait>(root_, this);
    }
    void NotifyFinished() override {}
    void NotifyError() override {}
    bool released = false;

private:
    std::shared_ptr<vyx::ILoggerRoot> root_;
    bool done_ = false;
};

class AuthManagerTest : public PeerFixture {
protected:
    // The manager is built after the fixture's SetUp so that peer_ exists, and it is reset before
    // the fixture's TearDown so it unregisters while the registry is still alive.
    void SetUp() override {
        PeerFixture::SetUp();
        manager_ = std::make_unique<AuthManager>(root_, peer_.get());
    }
    void TearDown() override {
        manager_.reset();
        PeerFixture::TearDown();
    }
    std::unique_ptr<AuthManager> manager_;
};

TEST_F(AuthManagerTest, RegistersForSignInResultsAndAuthLossWhileItLives) {
    auto registry = Peer().GetListenerRegistry();
    // Group 8 holds the manager plus the fixture's recorder, and group 29 holds only the manager;
    // after the reset each drops by one, which shows the destructor unregisters both.
    EXPECT_EQ(registry->GetListenerGroup(8)->GetCount(), 2u) << "the manager and the recorder";
    EXPECT_EQ(registry->GetListenerGroup(29)->GetCount(), 1u);
    manager_.reset();
    EXPECT_EQ(registry->GetListenerGroup(8)->GetCount(), 1u);
    EXPECT_EQ(registry->GetListenerGroup(29)->GetCount(), 0u);
}

TEST_F(AuthManagerTest, SignInSuccessGivesOneEventAndOneDetectionBehindWaitingOperations) {
    Peer().SetEndpointProvider(Peer().CreateEndpointProvider(zentra::peer::ENVIRONMENT_TYPE_TEST));
    auto blocker = std::make_shared<BlockingOperation>(root_, peer_.get());
    auto runner = Peer().GetOperationRunner();
    runner->AddOperation(blocker);
    // One pass starts the blocker, which stays queued because released is still false.
    Pass();
    ASSERT_EQ(runner->GetQueuedCount(), 1u);

    // Calls the listener method directly; the cast selects the sign-in listener interface. The
    // success queues one NAT detection behind the blocker, taking the queue from 1 to 2.
    static_cast<zentra::peer::ISignInOperationListener*>(manager_.get())
        ->OnSignInSuccess(vyx::UserID(vyx::RealIdTag(), 123, 0), signintest::kUserName);
    EXPECT_EQ(runner->GetQueuedCount(), 2u);
    Pass();
    EXPECT_EQ(events_->Dispatched(), std::vector<std::string>{kAuthSuccess});
    ASSERT_EQ(natClients_.size(), 1u);
    EXPECT_EQ(natClients_[0]->detections, 0) << "the waiting operation runs first";

    // Releasing lets Wait finish, and the queued detection runs in the same pass: the queue
    // empties, one detection happens, and no second event appears.
    blocker->released = true;
    Pass();
    EXPECT_EQ(runner->GetQueuedCount(), 0u);
    EXPECT_EQ(natClients_[0]->detections, 1);
    EXPECT_EQ(events_->Dispatched(), std::vector<std::string>{kAuthSuccess});
    EXPECT_EQ(output_->CountIn("NatDetection", "NatDetection"), 1u);
}

TEST_F(AuthManagerTest, CredentialsSignInEndToEnd) {
    auto operation = std::make_shared<zentra::peer::SignInWithCredentialsOperation>(
        root_, peer_.get(), signintest::kLogin, signintest::kPassword);
    ASSERT_TRUE(RunToEnd(operation)) << output_->Dump();
    Pass();
    EXPECT_EQ(events_->Dispatched(), std::vector<std::string>{kAuthSuccess});
    ASSERT_EQ(natClients_.size(), 1u);
    EXPECT_EQ(natClients_[0]->detections, 1);
    EXPECT_EQ(Peer().GetNatType(), 5) << "stored only when a detection result arrives";
}

// Wall time from handing a sign-in to the runner to its success event on the
// caller's side, on loopback (token request and user-name download over one
// kept-alive TLS connection after the first). Printed for the record; the
// bound only catches a stall.
TEST_F(AuthManagerTest, SignInTimeOnLoopback) {
    // Each round queues a fresh sign-in and pumps until event number i+1 arrives, so each sample
    // covers that round only.
    std::vector<double> milliseconds;
    for (int i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        Peer().GetOperationRunner()->AddOperation(
            std::make_shared<zentra::peer::SignInWithCredentialsOperation>(
                root_, peer_.get(), signintest::kLogin, signintest::kPassword));
        ASSERT_TRUE(PumpUntil([&] { return events_->Dispatched().size() == size_t(i) + 1; }))
            << output_->Dump();
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    for (const std::string& event : events_->Dispatched()) EXPECT_EQ(event, kAuthSuccess);
    // Sorting gives the minimum, median and maximum; with 20 samples the median index is 20 / 2 =
    // 10, the upper of the two middle values.
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("sign-in to success event on loopback: min %.2f ms, median %.2f ms, max %.2f ms\n",
                milliseconds.front(), milliseconds[milliseconds.size() / 2], milliseconds.back());
    // Stores the median in whole microseconds as a property of the test result.
    RecordProperty("median_us", static_cast<int>(milliseconds[milliseconds.size() / 2] * 1000));
    EXPECT_LT(milliseconds.back(), 2000.0);
}

TEST_F(AuthManagerTest, AuthLossIsForwarded) {
    // Calls the auth-loss listener directly; it must yield exactly one auth_lost event and queue
    // no operation.
    static_cast<vyx::IAuthLostInternalListener*>(manager_.get())->OnAuthLost();
    Pass();
    EXPECT_EQ(events_->Dispatched(), std::vector<std::string>{"auth_lost"});
    EXPECT_EQ(Peer().GetOperationRunner()->GetQueuedCount(), 0u);
}

// A failed sign-in and the reason the caller receives.
struct FailureCase {
    // kind selects the setup. kDesktopDown starts no desktop service. kDesktop starts a fake
    // service that runs desktopScript. kClosedAuth points the auth endpoint at a closed port.
    // kTokenAnswer scripts the token reply with tokenStatus.
    std::string name;
    enum Kind { kDesktopDown, kDesktop, kClosedAuth, kTokenAnswer } kind;
    DesktopScript desktopScript = DesktopScript::kRefreshToken;
    int tokenStatus = 0;
    int reason;
};

// gtest uses this overload to print a case in failure messages, as "name -> reason".
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name << " -> " << c.reason;
}

class AuthFailureReasonTest : public AuthManagerTest,
                              public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AuthFailureReasonTest, OneEventWithTheReasonAndNoDetection) {
    const FailureCase& c = GetParam();
    std::unique_ptr<FakeDesktopService> desktop;
    std::shared_ptr<zentra::peer::InternalOperation> operation;
    if (c.kind == FailureCase::kDesktopDown || c.kind == FailureCase::kDesktop) {
        if (c.kind == FailureCase::kDesktop) {
            FakeDesktopServiceOptions options;
            options.script = c.desktopScript;
            desktop = std::make_unique<FakeDesktopService>(options);
            // The Zentra sign-in then reaches the fake service; for kDesktopDown this is skipped,
            // so no service is listening.
            UseDesktopServicePort(desktop->GetPort());
        }
        operation = std::make_shared<zentra::peer::SignInWithZentraOperation>(root_, peer_.get());
    } else {
        if (c.kind == FailureCase::kClosedAuth) {
            zentra::common::EndpointOverrides production;
            // Only the auth endpoint moves to the closed loopback port; every other endpoint stays
            // on the fake production server, and the same overrides are passed for both arguments.
            production.auth = "127.0.0.1:" + std::to_string(signintest::ClosedLoopbackPort());
            production.users = production.multiplayer = production.gameplay =
                production_->Address();
            Peer().SetEndpointOverrides(production, production);
        } else {
            // The token request is answered with the case's status and an empty JSON object.
            production_->ScriptToken({ScriptedResponse::Json(c.tokenStatus, "{}")});
        }
        operation = std::make_shared<zentra::peer::SignInWithCredentialsOperation>(
            root_, peer_.get(), signintest::kLogin, signintest::kPassword);
    }
    ASSERT_TRUE(RunToEnd(operation)) << output_->Dump();
    Pass();
    EXPECT_EQ(events_->Dispatched(),
              std::vector<std::string>{"auth_failure:" + std::to_string(c.reason)});
    EXPECT_EQ(Peer().GetOperationRunner()->GetQueuedCount(), 0u);
    // Whatever the failure, no NAT client may have run a detection.
    for (const auto& client : natClients_) EXPECT_EQ(client->detections, 0);
}

// Each row gives its name, kind, desktop script, token status and expected reason; the script
// matters only for kDesktop and the status only for kTokenAnswer.
INSTANTIATE_TEST_SUITE_P(
    Table, AuthFailureReasonTest,
    ::testing::Values(FailureCase{"desktop service cannot start", FailureCase::kDesktopDown,
                                  DesktopScript::kRefreshToken, 0, 1},
                      FailureCase{"desktop service without user", FailureCase::kDesktop,
                                  DesktopScript::kNotFound, 0, 2},
                      FailureCase{"desktop service answer unreadable", FailureCase::kDesktop,
                                  DesktopScript::kMalformedContent, 0, 0},
                      FailureCase{"token service unreachable", FailureCase::kClosedAuth,
                                  DesktopScript::kRefreshToken, 0, 3},
                      FailureCase{"token service 401", FailureCase::kTokenAnswer,
                                  DesktopScript::kRefreshToken, 401, 5},
                      FailureCase{"token service 400", FailureCase::kTokenAnswer,
                                  DesktopScript::kRefreshToken, 400, 0}),
    td::test::NameFromField());

}  // namespace
