// The user-data operations after a credentials sign-in: download, changes
// applied in key order (an empty value deletes), the copy sent to the
// caller, failures reported to nobody, and a refused upload whose changes go
// again with the next one.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/Operations/SignInOperations.h"
#include "ZentraPeer/Source/Operations/UserDataOperations.h"
#include "tests/ZentraPeer/signin/SignInTestSupport.h"

namespace {

using signintest::FakeBackend;
using signintest::PeerFixture;
using zentra::peer::GetUserDataOperation;
using zentra::peer::SetUserDataOperation;
using zentra::peer::UserDataChanges;

// Each test signs in first, then runs one operation to its end through RunToEnd and reads the
// results from the fake backend's recorded requests and the dispatched events.
class UserDataTest : public PeerFixture {
protected:
    void SignIn() {
        ASSERT_TRUE(RunToEnd(std::make_shared<zentra::peer::SignInWithCredentialsOperation>(
            root_, peer_.get(), signintest::kLogin, signintest::kPassword)));
        // Sign-in must have dispatched exactly one event; the user-data tests then count their own
        // events on top of it.
        ASSERT_EQ(results_.events.size(), 1u);
        // Clearing the recorded requests keeps sign-in traffic out of Uploads and the request
        // counts the tests check.
        production_->Server().ClearRequests();
    }
    bool Get() { return RunToEnd(std::make_shared<GetUserDataOperation>(root_, peer_.get())); }
    bool Set(const UserDataChanges& changes) {
        return RunToEnd(std::make_shared<SetUserDataOperation>(root_, peer_.get(), changes));
    }
    // Bodies of the uploads so far.
    std::vector<std::string> Uploads() const {
        std::vector<std::string> bodies;
        for (const auto& r : production_->Server().GetRequests()) {
            // Only POSTs to the user-data path count as uploads; every other recorded request is
            // skipped.
            if (r.method != "POST" || r.path != FakeBackend::UserDataPath()) continue;
            // Trailing CR and LF are stripped so a body compares equal to the one-line JSON
            // literals in the tests.
            std::string body = r.body;
            while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
            bodies.push_back(body);
        }
        return bodies;
    }
    // Names writes name=value; for each property in iteration order, so a comparison also checks
    // order and that deleted keys are gone; {"level","4"},{"name","x"} gives "level=4;name=x;".
    static std::string Names(const vyx::Properties& data) {
        std::string text;
        for (const auto& property : data)
            text += property.GetName() + "=" + property.GetValue() + ";";
        return text;
    }
};

TEST_F(UserDataTest, GetReplacesTheCopyAndSendsItToTheCaller) {
    SignIn();
    production_->userData = {{"level", "4"}, {"name", "x"}};
    // A key set only locally before Get is absent afterwards, showing Get replaces the copy rather
    // than merging into it.
    Peer().GetUserData().Set("stale", "1");
    ASSERT_TRUE(Get());
    Pass();
    EXPECT_EQ(Names(Peer().GetUserData()), "level=4;name=x;");
    ASSERT_EQ(events_->UserDataUpdates().size(), 1u);
    EXPECT_EQ(events_->UserDataUpdates()[0], Peer().GetUserData());
    EXPECT_EQ(output_->CountIn("DataRetriever", "OnGetUserDataSuccess"), 1u);
}

TEST_F(UserDataTest, GetOfAnEmptyRecordGivesAnEmptySet) {
    SignIn();
    ASSERT_TRUE(Get());
    Pass();
    ASSERT_EQ(events_->UserDataUpdates().size(), 1u);
    EXPECT_TRUE(events_->UserDataUpdates()[0].IsEmpty());
}

TEST_F(UserDataTest, FailedGetKeepsTheCopyAndTellsNobody) {
    SignIn();
    Peer().GetUserData().Set("kept", "1");
    // A 404 from the fake backend makes the download fail; the local copy is kept, and an error is
    // logged instead of dispatched.
    production_->userDataGetStatus = 404;
    ASSERT_TRUE(Get());
    Pass();
    EXPECT_EQ(Names(Peer().GetUserData()), "kept=1;");
    EXPECT_TRUE(events_->Dispatched().empty());
    EXPECT_EQ(output_->CountIn("GetUserDataOperation", "NotifyError"), 1u);
}

TEST_F(UserDataTest, SetAppliesChangesInKeyOrderAndUploadsSetsAndDeletes) {
    SignIn();
    production_->userData = {{"a", "1"}, {"b", "2"}};
    ASSERT_TRUE(Get());
    // The changes are given as c, b, a, yet the upload lists a, b, c, with b as null for the
    // deletion, and the local copy ends as a=9;c=3;.
    ASSERT_TRUE(Set({{"c", "3"}, {"b", ""}, {"a", "9"}}));
    Pass();
    EXPECT_EQ(Names(Peer().GetUserData()), "a=9;c=3;");
    ASSERT_EQ(Uploads().size(), 1u);
    EXPECT_EQ(Uploads()[0], R"({"a":{"value":"9"},"b":null,"c":{"value":"3"}})");
    // Two updates: the first from Get, the second from the accepted Set.
    ASSERT_EQ(events_->UserDataUpdates().size(), 2u);
    EXPECT_EQ(events_->UserDataUpdates()[1], Peer().GetUserData());
    // Accepted: nothing is marked any more.
    EXPECT_TRUE(Peer().GetUserData().GetDeletedNames().empty());
    for (const auto& property : Peer().GetUserData()) EXPECT_FALSE(property.IsChanged());
}

TEST_F(UserDataTest, DeletingAnAbsentKeyStillUploadsAndAnswers) {
    SignIn();
    // Deleting a key that was never present still sends it as null and dispatches an empty set.
    ASSERT_TRUE(Set({{"missing", ""}}));
    Pass();
    ASSERT_EQ(Uploads().size(), 1u);
    EXPECT_EQ(Uploads()[0], R"({"missing":null})");
    ASSERT_EQ(events_->UserDataUpdates().size(), 1u);
    EXPECT_TRUE(events_->UserDataUpdates()[0].IsEmpty());
}

TEST_F(UserDataTest, RefusedUploadIsLoggedAndItsChangesGoWithTheNextOne) {
    SignIn();
    production_->userDataSetStatus = 403;
    // With 403, level=5 is applied locally and old is deleted, and both stay marked for the next
    // upload.
    ASSERT_TRUE(Set({{"level", "5"}, {"old", ""}}));
    Pass();
    EXPECT_TRUE(events_->Dispatched().empty()) << "the caller is not told";
    EXPECT_EQ(output_->CountIn("SetUserDataOperation", "stay marked and go with the next upload"),
              1u);
    EXPECT_EQ(Names(Peer().GetUserData()), "level=5;") << "applied locally";

    production_->userDataSetStatus = 200;
    ASSERT_TRUE(Set({{"score", "10"}}));
    Pass();
    ASSERT_EQ(Uploads().size(), 2u);
    EXPECT_EQ(Uploads()[0], R"({"level":{"value":"5"},"old":null})");
    // The second upload repeats level and old from the refused one and adds score, all in key
    // order.
    EXPECT_EQ(Uploads()[1], R"({"level":{"value":"5"},"old":null,"score":{"value":"10"}})");
    // Only one update: the refused upload dispatched none.
    ASSERT_EQ(events_->UserDataUpdates().size(), 1u);

    // Once accepted, a further change goes alone.
    ASSERT_TRUE(Set({{"score", "11"}}));
    // The third upload holds only score, since the accepted second upload cleared every mark.
    ASSERT_EQ(Uploads().size(), 3u);
    EXPECT_EQ(Uploads()[2], R"({"score":{"value":"11"}})");
}

TEST_F(UserDataTest, GetAfterAFailedUploadTakesTheServiceData) {
    SignIn();
    production_->userDataSetStatus = 403;
    ASSERT_TRUE(Set({{"level", "5"}}));
    // After the refused upload the service holds level=2, and Get replaces the local level=5 with
    // it.
    production_->userData = {{"level", "2"}};
    ASSERT_TRUE(Get());
    EXPECT_EQ(Names(Peer().GetUserData()), "level=2;");
}

TEST_F(UserDataTest, UploadTimeoutAndItsLateAnswerChangeNothing) {
    SignIn();
    // The silent route never answers, so the upload can only end by its time-out.
    production_->Server().Route(
        "POST", FakeBackend::UserDataPath(),
        [](const tdtest::RecordedRequest&) { return tdtest::ScriptedResponse::Silent(); });
    auto operation =
        std::make_shared<SetUserDataOperation>(root_, peer_.get(), UserDataChanges{{"level", "5"}});
    Peer().GetOperationRunner()->AddOperation(operation);
    ASSERT_TRUE(PumpUntil([&] { return Uploads().size() == 1; }));
    // Ten seconds reach the 10000000 us time-out that the logged line below reports.
    AdvanceSeconds(10);
    Pass();
    EXPECT_EQ(operation->GetState(), zentra::peer::InternalOperation::kFailed);
    // The failed operation has left the runner's queue.
    EXPECT_EQ(Peer().GetOperationRunner()->GetQueuedCount(), 0u);
    EXPECT_TRUE(events_->Dispatched().empty());
    EXPECT_EQ(output_->CountIn("WebApiDataChanger", "Timeout was reached after 10000000 us"), 1u);
    // The late outcome (here the HTTP client's own failure) reaches nobody.
    Peer().GetListenerRegistry()->NotifyListeners<zentra::common::IUsersWebApiSetUserDataListener>(
        [](zentra::common::IUsersWebApiSetUserDataListener* l) { l->OnSetUserDataSuccess(); });
    Pass();
    EXPECT_TRUE(events_->Dispatched().empty());
    // The change was never accepted, so the property is still marked.
    EXPECT_FALSE(Peer().GetUserData().GetPropertyList().empty());
    EXPECT_TRUE(Peer().GetUserData().GetPropertyList()[0].IsChanged()) << "still to upload";
}

TEST_F(UserDataTest, BeforeAnySignInBothOperationsFailWithoutRequest) {
    ASSERT_TRUE(Get());
    ASSERT_TRUE(Set({{"level", "5"}}));
    Pass();
    EXPECT_TRUE(events_->Dispatched().empty());
    // With no sign-in there is no users client, so neither operation sends a request; each one
    // logs "No users client" once.
    EXPECT_EQ(production_->Server().GetRequestCount(), 0u);
    EXPECT_EQ(output_->CountIn("DataRetriever", "No users client"), 1u);
    EXPECT_EQ(output_->CountIn("WebApiDataChanger", "No users client"), 1u);
}

}  // namespace
