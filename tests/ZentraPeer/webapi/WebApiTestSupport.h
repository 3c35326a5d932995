// Helpers of the web-API client tests: an HTTP client that records what it is
// asked to send and lets the test answer each request, an internal listener
// of every web-API result kind that writes each call down as a line of text,
// and a fixed signed-in user.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ZentraPeer/Source/Backend/Auth/ZentraAuthenticatedHttpClient.h"
#include "ZentraPeer/Source/Backend/Http/HttpClient.h"
#include "ZentraPeer/Source/WebApi/WebApiListeners.h"
#include "tests/ZentraPeer/backend/BackendTestSupport.h"

namespace webapitest {

using zentra::common::InternalListenerRegistry;
using zentra::common::LobbyJoinFailureReason;

// Stands in for the HTTP client and sends nothing: each SendRequest only appends a Call. A test
// then answers the calls by index, in any order, with Answer or Fail. A request that is never
// answered leaves its listener held in `calls` for as long as this client lives.
class RecordingHttpClient : public vyx::IHttpClient {
public:
    // One recorded request. `request` is a copy of what the caller passed, and `listener` is the
    // caller's shared_ptr, which keeps the listener alive until the call is answered or failed.
    struct Call {
        vyx::HttpRequest request;
        std::shared_ptr<IResponseListener> listener;
    };

    void SendRequest(vyx::HttpRequest& request,
                     const std::shared_ptr<IResponseListener>& listener) override {
        // Builds the Call from the caller's request, so the copy stays as it was when sent even if
        // the caller later changes or drops its own object. The index of this call is the size of
        // `calls` before the push.
        calls.push_back({request, listener});
    }

    // Delivers an answer to call `index` and lets go of its listener, as the
    // real client does.
    void Answer(size_t index, int status, const std::string& body) {
        vyx::HttpResponse response;
        response.SetStatusCode(status);
        response.SetBody(body);
        // The move empties the stored pointer, so each call can be answered or failed only once. A
        // second Answer or Fail on the same index would call through an empty pointer. `at` throws
        // std::out_of_range for an index that was never sent.
        auto listener = std::move(calls.at(index).listener);
        listener->OnResponse(calls.at(index).request, response);
    }
    // Reports a transport failure for call `index`: the listener gets the recorded request and no
    // response. It hands over the listener the same way Answer does, so a call already answered
    // cannot also be failed.
    void Fail(size_t index) {
        auto listener = std::move(calls.at(index).listener);
        listener->OnFailure(calls.at(index).request);
    }

    // Public so that tests can check the count, the order and the recorded requests directly. The
    // order is the order of SendRequest calls.
    std::vector<Call> calls;
};

// Always reports one user, whose id is built once from `realId` with the user type.
class FixedIdentity : public zentra::common::IUserIdentityProvider {
public:
    explicit FixedIdentity(uint64_t realId)
        : id_(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_USER, realId)) {}
    // Returns a reference to the member, so it stays valid only while this object lives.
    const vyx::UserID& GetUserID() override { return id_; }

private:
    // Set once in the constructor and never changed, so every call returns the same id.
    vyx::UserID id_;
};

// The lines logged by loggers whose name starts with `prefix`, each as its
// level letter (T D I W E F), a blank and the message.
inline std::vector<std::string> LinesOf(const backendtest::CapturingOutput& output,
                                        const std::string& prefix) {
    std::vector<std::string> lines;
    for (const auto& line : output.Lines()) {
        // rfind with start position 0 can only match at the beginning, so this is a starts-with
        // test. An empty prefix keeps every line.
        if (line.context.rfind(prefix, 0) != 0) continue;
        lines.push_back(std::string(1, "TDIWEF"[line.level]) + " " + line.message);
    }
    return lines;
}

// Writes each property as name=value, joins them with commas in the container's iteration order
// and wraps the result in braces. For example, two properties a=1 and b=2 give "{a=1,b=2}". No
// properties give "{}".
inline std::string PropertiesText(const vyx::Properties& properties) {
    std::string text;
    for (const auto& p : properties) {
        if (!text.empty()) text += ",";
        text += p.GetName() + "=" + p.GetValue();
    }
    return "{" + text + "}";
}

// Gives one line per lobby: its id, member limit, owner and server address, then the members, then
// the lobby's own properties. Members are joined with no separator, so each one reads
// memberId/userId{props}, and the next one starts right after its closing brace.
inline std::string LobbyText(const vyx::Lobby& lobby) {
    std::string text = "lobby=" + lobby.GetLobbyID().ToString() +
                       " max=" + std::to_string(lobby.GetMaxMembers()) +
                       " owner=" + lobby.GetOwner().ToString() +
                       " server=" + lobby.GetServerAddress().ToString() + " members=[";
    for (const auto& m : lobby.GetMembers()) {
        text += m.GetInfo().GetMemberID().ToString() + "/" + m.GetInfo().GetUserID().ToString() +
                PropertiesText(m.GetProperties());
    }
    return text + "] data=" + PropertiesText(lobby.GetProperties());
}

// Writes every result it receives as one line: the call's name, then its
// arguments.
class EventRecorder : public zentra::common::IPeerMultiplayerWebApiServerListListener,
                      public zentra::common::IPeerMultiplayerWebApiLobbyPropertiesListener,
                      public zentra::common::IPeerMultiplayerWebApiLobbyListListener,
                      public zentra::common::IPeerMultiplayerWebApiLobbyDataListener,
                      public zentra::common::IPeerMultiplayerWebApiLobbyCreateListener,
                      public zentra::common::IPeerMultiplayerWebApiLobbyJoinListener,
                      public zentra::common::IPeerMultiplayerWebApiLobbyMemberPropertiesListener,
                      public zentra::common::IUsersWebApiSignUpWithSteamListener,
                      public zentra::common::IUsersWebApiGetUsernameListener,
                      public zentra::common::IUsersWebApiGetUserDataListener,
                      public zentra::common::IUsersWebApiSetUserDataListener,
                      public zentra::common::IGameplayWebApiGetUserStatsListener,
                      public zentra::common::IGameplayWebApiUpdateUserStatListener,
                      public zentra::common::IGameplayWebApiDeleteUserStatsListener,
                      public zentra::common::IGameplayWebApiGetGlobalStatsListener,
                      public zentra::common::IGameplayWebApiGetUserAchievementsListener,
                      public zentra::common::IGameplayWebApiUnlockUserAchievementListener,
                      public zentra::common::IGameplayWebApiClearUserAchievementListener,
                      public zentra::common::IGameplayWebApiDeleteUserAchievementsListener {
public:
    explicit EventRecorder(const std::shared_ptr<InternalListenerRegistry>& registry)
        : registry_(registry) {
        // Registers this object once under each of the listener interfaces listed in ForEach. From
        // then on, results that the registry delivers for those types are written into `events`.
        // The registry is held through a shared_ptr, so it is still there when the destructor
        // runs.
        ForEach(
            [this](uint32_t type, zentra::common::IListener* l) { registry_->Register(type, l); });
    }
    ~EventRecorder() override {
        // Takes back every registration with the same type id and pointer used in the constructor,
        // so that the registry is not left with this object after it is destroyed.
        ForEach([this](uint32_t type, zentra::common::IListener* l) {
            registry_->Unregister(type, l);
        });
    }
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    void OnGetServerListSuccess(const std::list<vyx::NetworkAddress>& servers) override {
        std::string text;
        // The comma goes only between items. Two servers give "OnGetServerListSuccess(a,b)", and
        // an empty list gives "OnGetServerListSuccess()".
        for (const auto& s : servers) text += (text.empty() ? "" : ",") + s.ToString();
        Add("OnGetServerListSuccess(" + text + ")");
    }
    void OnGetServerListFailure() override { Add("OnGetServerListFailure()"); }
    void OnSetLobbyPropertiesSuccess(const vyx::LobbyID& id) override {
        Add("OnSetLobbyPropertiesSuccess(" + id.ToString() + ")");
    }
    void OnSetLobbyPropertiesFailure(const vyx::LobbyID& id) override {
        Add("OnSetLobbyPropertiesFailure(" + id.ToString() + ")");
    }
    void OnGetLobbyListSuccess(const std::vector<std::shared_ptr<vyx::Lobby>>& lobbies) override {
        std::string text;
        // Lobbies are separated by "; " because each LobbyText already contains commas and blanks.
        for (const auto& l : lobbies) text += (text.empty() ? "" : "; ") + LobbyText(*l);
        Add("OnGetLobbyListSuccess(" + text + ")");
    }
    void OnGetLobbyListFailure() override { Add("OnGetLobbyListFailure()"); }
    void OnGetLobbySuccess(const std::shared_ptr<vyx::Lobby>& lobby) override {
        Add("OnGetLobbySuccess(" + LobbyText(*lobby) + ")");
    }
    void OnGetLobbyFailure(const vyx::LobbyID& id) override {
        Add("OnGetLobbyFailure(" + id.ToString() + ")");
    }
    void OnCreateLobbySuccess(const std::shared_ptr<vyx::Lobby>& lobby) override {
        Add("OnCreateLobbySuccess(" + LobbyText(*lobby) + ")");
    }
    void OnCreateLobbyFailure() override { Add("OnCreateLobbyFailure()"); }
    void OnJoinLobbySuccess(const vyx::LobbyID& id, const vyx::LobbyMemberID& member) override {
        Add("OnJoinLobbySuccess(" + id.ToString() + "," + member.ToString() + ")");
    }
    void OnJoinLobbyFailure(const vyx::LobbyID& id, LobbyJoinFailureReason reason) override {
        // The reason is written as its number, so expected lines in tests must use the numeric
        // value of the enumerator.
        Add("OnJoinLobbyFailure(" + id.ToString() + "," + std::to_string(reason) + ")");
    }
    void OnSetLobbyMemberPropertiesSuccess(const vyx::LobbyID& id,
                                           const vyx::LobbyMemberID& member) override {
        Add("OnSetLobbyMemberPropertiesSuccess(" + id.ToString() + "," + member.ToString() + ")");
    }
    void OnSetLobbyMemberPropertiesFailure(const vyx::LobbyID& id,
                                           const vyx::LobbyMemberID& member) override {
        Add("OnSetLobbyMemberPropertiesFailure(" + id.ToString() + "," + member.ToString() + ")");
    }

    void OnSignUpWithSteamSuccess() override { Add("OnSignUpWithSteamSuccess()"); }
    void OnSignUpWithSteamFailure() override { Add("OnSignUpWithSteamFailure()"); }
    void OnGetUsernameSuccess(const vyx::UserID& id, const std::string& name) override {
        Add("OnGetUsernameSuccess(" + id.ToString() + "," + name + ")");
    }
    void OnGetUsernameFailure(const vyx::UserID& id) override {
        Add("OnGetUsernameFailure(" + id.ToString() + ")");
    }
    void OnGetUserDataSuccess(const vyx::Properties& data) override {
        Add("OnGetUserDataSuccess(" + PropertiesText(data) + ")");
    }
    void OnGetUserDataFailure() override { Add("OnGetUserDataFailure()"); }
    void OnSetUserDataSuccess() override { Add("OnSetUserDataSuccess()"); }
    void OnSetUserDataFailure() override { Add("OnSetUserDataFailure()"); }

    void OnGetUserStatsSuccess(const vyx::UserID& id, const vyx::UserStatMap& stats) override {
        std::string text;
        for (const auto& [key, s] : stats) {
            // Every entry, including the first, starts with a comma, so the entries follow the
            // user id directly. For example: "OnGetUserStatsSuccess(U,kills#3:1=10)". Type 1
            // prints the integer value. Any other type prints the float value through
            // FormatJsonReal.
            text += "," + key + "#" + std::to_string(s.GetID()) + ":" +
                    std::to_string(s.GetType()) + "=" +
                    (s.GetType() == 1 ? std::to_string(s.GetIntValue())
                                      : vyx::FormatJsonReal(s.GetFloatValue()));
            // Only type 3 has a window, and it is written after a slash following the value.
            if (s.GetType() == 3) text += "/" + vyx::FormatJsonReal(s.GetWindow());
        }
        Add("OnGetUserStatsSuccess(" + id.ToString() + text + ")");
    }
    void OnGetUserStatsFailure(const vyx::UserID& id) override {
        Add("OnGetUserStatsFailure(" + id.ToString() + ")");
    }
    void OnUpdateUserStatSuccess(const vyx::UserStatID& id) override {
        Add("OnUpdateUserStatSuccess(" + std::to_string(id) + ")");
    }
    void OnUpdateUserStatFailure(const vyx::UserStatID& id) override {
        Add("OnUpdateUserStatFailure(" + std::to_string(id) + ")");
    }
    void OnDeleteUserStatsSuccess() override { Add("OnDeleteUserStatsSuccess()"); }
    void OnDeleteUserStatsFailure() override { Add("OnDeleteUserStatsFailure()"); }
    void OnGetGlobalStatsSuccess(const vyx::GlobalStatMap& stats) override {
        std::string text;
        for (const auto& [key, s] : stats) {
            // Unlike user stats, the first entry gets no comma because no id comes before it.
            // Entries carry no stat id, only key:type=value.
            text += (text.empty() ? "" : ",") + key + ":" + std::to_string(s.GetType()) + "=" +
                    (s.GetType() == 1 ? std::to_string(s.GetIntValue())
                                      : vyx::FormatJsonReal(s.GetFloatValue()));
        }
        Add("OnGetGlobalStatsSuccess(" + text + ")");
    }
    void OnGetGlobalStatsFailure() override { Add("OnGetGlobalStatsFailure()"); }
    void OnGetUserAchievementsSuccess(const vyx::UserID& id,
                                      const vyx::UserAchievementMap& achievements) override {
        std::string text;
        for (const auto& [key, a] : achievements) {
            // Also starts each entry with a comma after the user id. An unlocked achievement shows
            // its unlock time as an ISO string, and a locked one shows the word "locked".
            text += "," + key + "#" + std::to_string(a.GetID()) + ":" +
                    (a.IsUnlocked() ? a.GetUnlockTime().ToIsoString() : std::string("locked"));
        }
        Add("OnGetUserAchievementsSuccess(" + id.ToString() + text + ")");
    }
    void OnGetUserAchievementsFailure(const vyx::UserID& id) override {
        Add("OnGetUserAchievementsFailure(" + id.ToString() + ")");
    }
    void OnUnlockUserAchievementSuccess(const vyx::UserAchievementID& id) override {
        Add("OnUnlockUserAchievementSuccess(" + std::to_string(id) + ")");
    }
    void OnUnlockUserAchievementFailure(const vyx::UserAchievementID& id) override {
        Add("OnUnlockUserAchievementFailure(" + std::to_string(id) + ")");
    }
    void OnClearUserAchievementSuccess(const vyx::UserAchievementID& id) override {
        Add("OnClearUserAchievementSuccess(" + std::to_string(id) + ")");
    }
    void OnClearUserAchievementFailure(const vyx::UserAchievementID& id) override {
        Add("OnClearUserAchievementFailure(" + std::to_string(id) + ")");
    }
    void OnDeleteUserAchievementsSuccess() override { Add("OnDeleteUserAchievementsSuccess()"); }
    void OnDeleteUserAchievementsFailure() override { Add("OnDeleteUserAchievementsFailure()"); }

    std::vector<std::string> events;

private:
    void Add(const std::string& event) { events.push_back(event); }

    // Each interface's own IListener base, with its type id.
    template <class F>
    void ForEach(F f) {
        using namespace zentra::common;
        // Must name the same interfaces as the base list. An interface left out here is never
        // registered, so its results would never reach `events`. Each casts `this` to the
        // interface first and only then to IListener, which picks that interface's own IListener
        // base. Each registration therefore carries the pointer that belongs to its own type id.
        Each<IPeerMultiplayerWebApiServerListListener,
             IPeerMultiplayerWebApiLobbyPropertiesListener, IPeerMultiplayerWebApiLobbyListListener,
             IPeerMultiplayerWebApiLobbyDataListener, IPeerMultiplayerWebApiLobbyCreateListener,
             IPeerMultiplayerWebApiLobbyJoinListener,
             IPeerMultiplayerWebApiLobbyMemberPropertiesListener,
             IUsersWebApiSignUpWithSteamListener, IUsersWebApiGetUsernameListener,
             IUsersWebApiGetUserDataListener, IUsersWebApiSetUserDataListener,
             IGameplayWebApiGetUserStatsListener, IGameplayWebApiUpdateUserStatListener,
             IGameplayWebApiDeleteUserStatsListener, IGameplayWebApiGetGlobalStatsListener,
             IGameplayWebApiGetUserAchievementsListener,
             IGameplayWebApiUnlockUserAchievementListener,
             IGameplayWebApiClearUserAchievementListener,
             IGameplayWebApiDeleteUserAchievementsListener>(f);
    }
    template <class... I, class F>
    void Each(F f) {
        (f(I::GetTypeId(), static_cast<zentra::common::IListener*>(static_cast<I*>(this))), ...);
    }

    std::shared_ptr<InternalListenerRegistry> registry_;
};

}  // namespace webapitest
