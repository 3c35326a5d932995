// libFuzzer target for the web answers: the lobby, users and gameplay web
// clients (over the token client that signs their requests) as the library
// uses them, each request answered by the input with any status and body or
// with a transport failure, on a fresh caller side for each input. The input
// is a sequence of records:
//   op % 8 = 0: a caller request (next byte): sign in with credentials or a
//               Steam ticket, request, set or delete user data, request the
//               lobby list (with a filter) or a lobby's data;
//   op % 8 = 1: a direct web-client call (next byte) whose outcome reaches an
//               internal listener: every lobby, users and gameplay request;
//   op % 8 = 2: the oldest waiting request is answered: status (two bytes),
//               body length (two bytes, at most 16383), body;
//   op % 8 = 3: the oldest waiting request fails at the transport level;
//   op % 8 = 4: the manual clock moves on by the next byte x 500 ms;
//   otherwise:  one caller pass and every caller-side read.
// After the records the clock moves past every time-out and everything is
// read once more. Beyond the sanitizers, what the caller reads must agree
// with itself (counts and indices, texts present).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/stubs/logging.h>

#include "VyxUtils/Source/processing/InternalListener.h"
#include "ZentraPeer/Source/Backend/Records/LobbyFilter.h"
#include "ZentraPeer/Source/WebApi/GameplayWebApiHttpClient.h"
#include "ZentraPeer/Source/WebApi/PeerMultiplayerWebApiHttpClient.h"
#include "ZentraPeer/Source/WebApi/UsersWebApiHttpClient.h"
#include "ZentraPeer/Source/WebApi/WebApiListeners.h"
#include "tests/ZentraPeer/lobby/fuzz/FuzzWorld.h"

namespace {

using lobbyfuzz::Fail;
using lobbyfuzz::FuzzHttpClient;
using lobbyfuzz::Guarded;
using lobbyfuzz::Text;
using zentra::api::ZentraID;
namespace common = zentra::common;

const char* const kKeys[] = {"score", "name", "", "level", "a"};

// Wraps a raw number as a lobby-typed id. UserOf below does the same with the user type, so one
// fuzz byte can name a lobby or a user directly.
vyx::LobbyID LobbyOf(std::uint64_t id) {
    return vyx::LobbyID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_LOBBY, id));
}
vyx::UserID UserOf(std::uint64_t id) {
    return vyx::UserID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_USER, id));
}

// Touches every text of a lobby record (its id, server address, each member's info and property
// values, the lobby's property names) so that the sanitizers see any bad memory inside it. The
// summed lengths are thrown away through the void cast.
void ReadLobbyRecord(const vyx::Lobby& lobby) {
    std::size_t sink =
        lobby.GetLobbyID().ToString().size() + lobby.GetServerAddress().ToString().size();
    // An initializer list of two pointers lets one loop body walk both the members and the pending
    // members.
    for (const auto& list : {&lobby.GetMembers(), &lobby.GetPendingMembers()}) {
        for (const vyx::LobbyMember& member : *list) {
            sink += member.GetInfo().ToString().size();
            for (const auto& property : member.GetProperties()) sink += property.GetValue().size();
        }
    }
    for (const auto& property : lobby.GetProperties()) sink += property.GetName().size();
    (void)sink;
}

// Every outcome of a direct web-client call; the records it carries are read
// through.
class Outcomes : public common::IPeerMultiplayerWebApiServerListListener,
                 public common::IPeerMultiplayerWebApiLobbyPropertiesListener,
                 public common::IPeerMultiplayerWebApiLobbyListListener,
                 public common::IPeerMultiplayerWebApiLobbyDataListener,
                 public common::IPeerMultiplayerWebApiLobbyCreateListener,
                 public common::IPeerMultiplayerWebApiLobbyJoinListener,
                 public common::IPeerMultiplayerWebApiLobbyMemberPropertiesListener,
                 public common::IUsersWebApiSignUpWithSteamListener,
                 public common::IUsersWebApiGetUsernameListener,
                 public common::IUsersWebApiGetUserDataListener,
                 public common::IUsersWebApiSetUserDataListener,
                 public common::IGameplayWebApiGetUserStatsListener,
                 public common::IGameplayWebApiUpdateUserStatListener,
                 public common::IGameplayWebApiDeleteUserStatsListener,
                 public common::IGameplayWebApiGetGlobalStatsListener,
                 public common::IGameplayWebApiGetUserAchievementsListener,
                 public common::IGameplayWebApiUnlockUserAchievementListener,
                 public common::IGameplayWebApiClearUserAchievementListener,
                 public common::IGameplayWebApiDeleteUserAchievementsListener {
public:
    void OnGetServerListSuccess(const std::list<vyx::NetworkAddress>& servers) override {
        for (const auto& server : servers) Use(server.ToString());
    }
    void OnGetServerListFailure() override {}
    void OnSetLobbyPropertiesSuccess(const vyx::LobbyID&) override {}
    void OnSetLobbyPropertiesFailure(const vyx::LobbyID&) override {}
    // A null entry in a successful list is reported as a finding; the other entries are read
    // through like a single lobby.
    void OnGetLobbyListSuccess(const std::vector<std::shared_ptr<vyx::Lobby>>& lobbies) override {
        for (const auto& lobby : lobbies) {
            if (!lobby) Fail("an empty lobby record in a list");
            ReadLobbyRecord(*lobby);
        }
    }
    void OnGetLobbyListFailure() override {}
    void OnGetLobbySuccess(const std::shared_ptr<vyx::Lobby>& lobby) override {
        if (!lobby) Fail("an empty lobby record");
        ReadLobbyRecord(*lobby);
    }
    void OnGetLobbyFailure(const vyx::LobbyID&) override {}
    void OnCreateLobbySuccess(const std::shared_ptr<vyx::Lobby>& lobby) override {
        if (!lobby) Fail("an empty created lobby");
        ReadLobbyRecord(*lobby);
    }
    void OnCreateLobbyFailure() override {}
    void OnJoinLobbySuccess(const vyx::LobbyID& lobbyID,
                            const vyx::LobbyMemberID& member) override {
        Use(lobbyID.ToString() + member.ToString());
    }
    // The reason must lie between 0 and 2; any other value cast into the enum is reported.
    void OnJoinLobbyFailure(const vyx::LobbyID&, common::LobbyJoinFailureReason reason) override {
        if (static_cast<int>(reason) < 0 || static_cast<int>(reason) > 2) Fail("join reason");
    }
    void OnSetLobbyMemberPropertiesSuccess(const vyx::LobbyID&,
                                           const vyx::LobbyMemberID&) override {}
    void OnSetLobbyMemberPropertiesFailure(const vyx::LobbyID&,
                                           const vyx::LobbyMemberID&) override {}
    void OnSignUpWithSteamSuccess() override {}
    void OnSignUpWithSteamFailure() override {}
    void OnGetUsernameSuccess(const vyx::UserID& user, const std::string& name) override {
        Use(user.ToString() + name);
    }
    void OnGetUsernameFailure(const vyx::UserID&) override {}
    void OnGetUserDataSuccess(const vyx::Properties& data) override {
        for (const auto& property : data) Use(property.GetName() + property.GetValue());
    }
    void OnGetUserDataFailure() override {}
    void OnSetUserDataSuccess() override {}
    void OnSetUserDataFailure() override {}
    void OnGetUserStatsSuccess(const vyx::UserID&, const vyx::UserStatMap& stats) override {
        for (const auto& [name, stat] : stats) Use(name);
    }
    void OnGetUserStatsFailure(const vyx::UserID&) override {}
    void OnUpdateUserStatSuccess(const vyx::UserStatID&) override {}
    void OnUpdateUserStatFailure(const vyx::UserStatID&) override {}
    void OnDeleteUserStatsSuccess() override {}
    void OnDeleteUserStatsFailure() override {}
    void OnGetGlobalStatsSuccess(const vyx::GlobalStatMap& stats) override {
        for (const auto& [name, stat] : stats) Use(name);
    }
    void OnGetGlobalStatsFailure() override {}
    void OnGetUserAchievementsSuccess(const vyx::UserID&,
                                      const vyx::UserAchievementMap& achievements) override {
        for (const auto& [name, achievement] : achievements) {
            Use(name + achievement.GetName() + achievement.GetDescription());
        }
    }
    void OnGetUserAchievementsFailure(const vyx::UserID&) override {}
    void OnUnlockUserAchievementSuccess(const vyx::UserAchievementID&) override {}
    void OnUnlockUserAchievementFailure(const vyx::UserAchievementID&) override {}
    void OnClearUserAchievementSuccess(const vyx::UserAchievementID&) override {}
    void OnClearUserAchievementFailure(const vyx::UserAchievementID&) override {}
    void OnDeleteUserAchievementsSuccess() override {}
    void OnDeleteUserAchievementsFailure() override {}

    // Hands f each listener interface of this object together with the type number it is
    // registered under. The constructor and the destructor of Session both walk this one list, so
    // registration and unregistration always use the same pairs. Each static_cast picks the base
    // for that interface, so the registry receives that interface's pointer.
    template <class F>
    void ForEach(F&& f) {
        f(6u, static_cast<common::IPeerMultiplayerWebApiServerListListener*>(this));
        f(9u, static_cast<common::IPeerMultiplayerWebApiLobbyPropertiesListener*>(this));
        f(10u, static_cast<common::IPeerMultiplayerWebApiLobbyListListener*>(this));
        f(11u, static_cast<common::IPeerMultiplayerWebApiLobbyDataListener*>(this));
        f(12u, static_cast<common::IPeerMultiplayerWebApiLobbyCreateListener*>(this));
        f(13u, static_cast<common::IPeerMultiplayerWebApiLobbyJoinListener*>(this));
        f(30u, static_cast<common::IPeerMultiplayerWebApiLobbyMemberPropertiesListener*>(this));
        f(24u, static_cast<common::IUsersWebApiSignUpWithSteamListener*>(this));
        f(25u, static_cast<common::IUsersWebApiGetUsernameListener*>(this));
        f(31u, static_cast<common::IUsersWebApiGetUserDataListener*>(this));
        f(32u, static_cast<common::IUsersWebApiSetUserDataListener*>(this));
        f(35u, static_cast<common::IGameplayWebApiGetUserStatsListener*>(this));
        f(36u, static_cast<common::IGameplayWebApiUpdateUserStatListener*>(this));
        f(37u, static_cast<common::IGameplayWebApiDeleteUserStatsListener*>(this));
        f(38u, static_cast<common::IGameplayWebApiGetGlobalStatsListener*>(this));
        f(39u, static_cast<common::IGameplayWebApiGetUserAchievementsListener*>(this));
        f(41u, static_cast<common::IGameplayWebApiUnlockUserAchievementListener*>(this));
        f(42u, static_cast<common::IGameplayWebApiClearUserAchievementListener*>(this));
        f(43u, static_cast<common::IGameplayWebApiDeleteUserAchievementsListener*>(this));
    }

private:
    // Only lengths are summed, so reading a text is enough to have the sanitizers check it.
    void Use(const std::string& text) { sink_ += text.size(); }
    std::size_t sink_ = 0;
};

// Declared ahead because CallerListeners forwards into Session, which is defined after it.
class Session;

// The caller's listeners; the lobby list is read while it is told.
class CallerListeners : public zentra::api::IAuthListener,
                        public zentra::api::IUserDataListener,
                        public zentra::api::ILobbyListListener,
                        public zentra::api::ILobbyDataListener {
public:
    // Only stores the reference. Session passes *this from its constructor, and listeners_ is its
    // last member, so world_ and outcomes_ already exist by then.
    explicit CallerListeners(Session& session) : session_(session) {}
    void OnAuthSuccess() override;
    void OnAuthFailure(FailureReason) override {}
    void OnAuthLost() override {}
    void OnUserDataUpdated() override;
    void OnLobbyList(uint32_t lobbyCount, bool ioFailure) override;
    void OnLobbyDataUpdated(const ZentraID& lobbyID, const ZentraID&) override;

private:
    Session& session_;
};

// Holds one input's caller side: the world, the listeners for direct client calls and the caller's
// listeners, plus the lobbies seen in the last list. Members are destroyed in reverse order, so
// the destructor's unregistering still runs while world_ is alive.
class Session {
public:
    // All four endpoints point at one local address, so every web client has an endpoint to sign
    // its requests against. After that, every Outcomes interface goes into the peer's registry and
    // every caller listener goes into the facade's registrar.
    Session() : listeners_(*this) {
        // Clients exist from the start, as after an earlier sign-in.
        zentra::common::EndpointOverrides local;
        local.auth = local.multiplayer = local.users = local.gameplay = "127.0.0.1:9";
        world_.Peer().SetEndpointProvider(zentra::common::CreateTestEndpointProvider(local));
        auto registry = world_.Peer().GetListenerRegistry();
        outcomes_.ForEach(
            [&](std::uint32_t type, common::IListener* l) { registry->Register(type, l); });
        auto registrar = world_.Facade().GetListenerRegistrar();
        for (auto type : Types()) registrar->Register(type.first, type.second);
    }
    // Undoes both registrations with the same pairs, so no registry keeps a pointer to a listener
    // that is about to be destroyed.
    ~Session() {
        auto registry = world_.Peer().GetListenerRegistry();
        outcomes_.ForEach(
            [&](std::uint32_t type, common::IListener* l) { registry->Unregister(type, l); });
        auto registrar = world_.Facade().GetListenerRegistrar();
        for (auto type : Types()) registrar->Unregister(type.first, type.second);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    lobbyfuzz::World& World() { return world_; }

    // Takes one selector byte, then a length byte mod 32, then that many bytes as text, so the
    // text is at most 31 bytes long. which % 8 picks the request and (which >> 4) % 5 picks the
    // key; for example which = 0x13 gives 19 % 8 = 3, SetUserData, and 0x13 >> 4 = 1, key "name".
    void Request(lobbyfuzz::Input& input) {
        auto& user = world_.User();
        auto& matchmaking = world_.Matchmaking();
        const std::uint8_t which = input.Byte();
        const std::string text = input.Bytes(input.Byte() % 32);
        // The high nibble picks the key, so the key varies independently of the request chosen by
        // the low bits.
        const char* key = kKeys[(which >> 4) % 5];
        switch (which % 8) {
            case 0:
                Guarded([&] { user.SignInWithCredentials("login", text.c_str()); });
                break;
            case 1:
                Guarded([&] {
                    user.SignInWithSteam(text.data(), static_cast<uint32_t>(text.size()),
                                         "persona");
                });
                break;
            case 2:
                Guarded([&] { user.RequestUserData(); });
                break;
            case 3:
                Guarded([&] { user.SetUserData(key, text.c_str()); });
                break;
            case 4:
                Guarded([&] { user.DeleteUserData(key); });
                break;
            case 5:
                Guarded([&] {
                    // The comparison type is which % 6; which = 13 reaches this case and gives
                    // type 1. The filter is added first so that the RequestLobbyList right after
                    // it carries the filter.
                    matchmaking.AddRequestLobbyListStringFilter(
                        key, text.c_str(),
                        static_cast<zentra::api::LobbyComparisonType>(which % 6));
                });
                Guarded([&] { matchmaking.RequestLobbyList(); });
                break;
            case 6:
                Guarded([&] {
                    // The selector byte doubles as the value the filter compares against.
                    matchmaking.AddRequestLobbyListNearValueFilter(key,
                                                                   static_cast<int32_t>(which));
                });
                Guarded([&] { matchmaking.RequestLobbyList(); });
                break;
            default: {
                // Falls back to lobby 1, 2 or 3 (1 + which % 3) until a list has been read; after
                // that it picks one of the listed lobbies by which modulo their count. The vyx id
                // is turned into the caller's ZentraID through its 64-bit value.
                ZentraID lobby(LobbyOf(1 + which % 3).ToUint64());
                if (!listed.empty()) lobby = listed[which % listed.size()];
                Guarded([&] { matchmaking.RequestLobbyData(lobby); });
                break;
            }
        }
    }

    // Reads a selector byte and a number byte before checking the clients. If any of the three
    // clients is missing, both bytes are still consumed and nothing is sent.
    void Call(lobbyfuzz::Input& input) {
        const std::uint8_t which = input.Byte();
        const std::uint64_t number = input.Byte();
        zentra::peer::PeerContext& peer = world_.Peer();
        auto lobbies = peer.GetPeerMultiplayerWebApiClient();
        auto users = peer.GetUsersWebApiClient();
        auto gameplay = peer.GetGameplayWebApiClient();
        if (!lobbies || !users || !gameplay) return;
        vyx::Properties properties;
        // One property is set, its key picked by number % 5 and its value the number's decimal
        // text; number = 3 sets "level" to "3". Odd numbers also delete "gone", a key that was
        // never set.
        properties.Set(kKeys[number % 5], std::to_string(number));
        if (number & 1) properties.Delete("gone");
        // A request that needs a signed-in user throws while nobody is: the
        // token client's documented refusal.
        Guarded([&] { Dispatch(which, number, properties, *lobbies, *users, *gameplay); });
    }

    // which % 19 picks one of nineteen requests, with the default taking remainder 18. number
    // comes from a single byte, so every id, count and stat or achievement id built from it lies
    // between 0 and 255, and that includes lobby 0 and user 0.
    static void Dispatch(std::uint8_t which, std::uint64_t number,
                         const vyx::Properties& properties,
                         common::IPeerMultiplayerWebApiClient& lobbies,
                         common::IUsersWebApiClient& users,
                         common::IGameplayWebApiClient& gameplay) {
        switch (which % 19) {
            case 0:
                lobbies.GetServerList();
                break;
            case 1:
                // One numerical filter on "level", with the number as its value and number % 6 as
                // its comparison.
                lobbies.GetLobbyList({std::make_shared<common::NumericalLobbyFilter>(
                    "level", static_cast<int32_t>(number), static_cast<int32_t>(number % 6))});
                break;
            case 2:
                lobbies.GetLobby(LobbyOf(number));
                break;
            case 3:
                lobbies.JoinLobby(LobbyOf(number));
                break;
            case 4:
                // number % 4 and the number itself become the two unsigned arguments; number = 9
                // passes 1 and 9.
                lobbies.CreateLobby(static_cast<uint32_t>(number % 4),
                                    static_cast<uint32_t>(number));
                break;
            case 5:
                lobbies.SetLobbyProperties(LobbyOf(number), properties);
                break;
            case 6:
                lobbies.SetLobbyMemberProperties(LobbyOf(number), vyx::LobbyMemberID(number),
                                                 properties);
                break;
            case 7:
                users.SignUpWithSteamRegistrationToken("token", {{"username", "persona"}});
                break;
            case 8:
                users.GetUsername(UserOf(number));
                break;
            case 9:
                users.GetUserData();
                break;
            case 10:
                users.SetUserData(properties);
                break;
            case 11:
                gameplay.GetUserStats(UserOf(number));
                break;
            case 12:
                gameplay.UpdateUserStat(number, static_cast<int>(number));
                break;
            case 13:
                gameplay.UpdateUserStat(number, 0.5f * static_cast<float>(number));
                break;
            case 14:
                gameplay.DeleteUserStats();
                break;
            case 15:
                gameplay.GetGlobalStats(static_cast<unsigned>(number));
                break;
            case 16:
                gameplay.GetUserAchievements(UserOf(number));
                break;
            case 17:
                // The time point is the number times 1000000 in TimePoint's own unit.
                gameplay.UnlockUserAchievement(number, vyx::TimePoint(number * 1000000u));
                break;
            default:
                gameplay.ClearUserAchievement(number);
                break;
        }
    }

    // Every caller-side read of the user, its data, the persona name and the
    // lobbies the caller side holds.
    void ReadAll() {
        auto& user = world_.User();
        Guarded([&] { (void)user.SignedIn(); });
        Guarded([&] { (void)user.GetZentraID(); });
        // Reads each key in the table, whether or not it was ever set.
        for (const char* key : kKeys) Guarded([&] { Text(user.GetUserData(key)); });
        std::uint32_t count = 0;
        Guarded([&] { count = user.GetUserDataCount(); });
        // Indices run from 0 through count itself, capped at 300. Every index below count may be
        // read, and index count must find nothing; with count = 2, a hit at i = 2 is reported. The
        // 6-byte key buffer is smaller than several keys the fuzzer can set, so reads must cope
        // with values that do not fit.
        for (std::uint32_t i = 0; i <= count && i < 300; ++i) {
            char key[6];
            char value[300];
            bool found = false;
            Guarded(
                [&] { found = user.GetUserDataByIndex(i, key, sizeof key, value, sizeof value); });
            if (i == count && found) Fail("user data read past its count");
        }
        Text(world_.Facade().GetPersonaName().c_str());
        // Iterates a copy, so that a change to listed while the lobbies are being read cannot
        // disturb the loop.
        for (const ZentraID& lobby : std::vector<ZentraID>(listed)) ReadLobby(lobby);
        // Lobbies 0 to 3 are read every time, listed or not, which covers the fallback ids used by
        // Request and the smallest ids used by Dispatch.
        for (std::uint64_t id = 0; id < 4; ++id) ReadLobby(ZentraID(LobbyOf(id).ToUint64()));
    }

    void ReadLobby(const ZentraID& lobby) { lobbyfuzz::ReadLobby(world_.Matchmaking(), lobby); }

    // Rebuilds listed from a fresh list. Indices 0 through count are fetched and read, capped at
    // 300, so the index one past the end is probed as well; only indices below count are kept, and
    // only the first 16 of those. With count = 20, 21 lobbies are read and 16 are kept.
    void ReadList(std::uint32_t count) {
        listed.clear();
        for (std::uint32_t i = 0; i <= count && i < 300; ++i) {
            ZentraID lobby;
            Guarded([&] { lobby = world_.Matchmaking().GetLobbyByIndex(i); });
            // The id at index count is read but never kept, since it lies past the list.
            if (i < count && listed.size() < 16) listed.push_back(lobby);
            ReadLobby(lobby);
        }
    }

    // Public, so that Request can pick lobbies from the last list and ReadAll can re-read them.
    std::vector<ZentraID> listed;

private:
    // Pairs each caller-side listener category with the matching interface of listeners_. It is
    // rebuilt on every call, so the constructor and the destructor register and unregister
    // identical pairs.
    std::vector<std::pair<std::uint32_t, zentra::api::IZentraListener*>> Types() {
        return {
            {zentra::api::AUTH, static_cast<zentra::api::IAuthListener*>(&listeners_)},
            {zentra::api::USER_DATA, static_cast<zentra::api::IUserDataListener*>(&listeners_)},
            {zentra::api::LOBBY_LIST, static_cast<zentra::api::ILobbyListListener*>(&listeners_)},
            {zentra::api::LOBBY_DATA, static_cast<zentra::api::ILobbyDataListener*>(&listeners_)}};
    }
    // Constructed first and destroyed last, so both listener sets are registered against a live
    // world and unregistered from it.
    lobbyfuzz::World world_;
    Outcomes outcomes_;
    CallerListeners listeners_;
};

// Reads everything inside the callback, so the caller side is checked at the very moment it
// reports success. OnUserDataUpdated below does the same.
void CallerListeners::OnAuthSuccess() {
    session_.ReadAll();
}
void CallerListeners::OnUserDataUpdated() {
    session_.ReadAll();
}
void CallerListeners::OnLobbyList(uint32_t lobbyCount, bool ioFailure) {
    // A failed list must report zero lobbies; the list is read whatever the outcome, so its
    // indices are checked even after a failure.
    if (ioFailure && lobbyCount != 0) Fail("a failed list with lobbies");
    session_.ReadList(lobbyCount);
}
void CallerListeners::OnLobbyDataUpdated(const ZentraID& lobbyID, const ZentraID&) {
    // Only the lobby named in the update is read; the member id is ignored.
    session_.ReadLobby(lobbyID);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A null handler turns off protobuf's log output, so malformed bodies do not flood the
    // fuzzer's output.
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

// Each input gets its own Session inside the inner scope. The HTTP client is process-wide, so it
// outlives every input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lobbyfuzz::Input input(data, size);
    FuzzHttpClient& http = FuzzHttpClient::Instance();
    {
        Session session;
        int records = 0;
        // At most 64 records are taken; the counter is bumped only after the emptiness check, so a
        // short input simply ends the loop.
        while (!input.Empty() && ++records <= 64) {
            const std::uint8_t op = input.Byte();
            // Remainders 5, 6 and 7 all land in the default branch, the caller pass followed by a
            // full read.
            switch (op % 8) {
                case 0:
                    session.Request(input);
                    break;
                case 1:
                    session.Call(input);
                    break;
                case 2: {
                    // Two bytes give the status, and the next two bytes masked with 0x3fff give
                    // the body length. A length word of 0xffff gives 16383.
                    const int status = input.Word();
                    const std::string body = input.Bytes(input.Word() & 0x3fff);
                    http.AnswerOldest(status, body);
                    break;
                }
                case 3:
                    // A status of -1 with an empty body stands for a failure at the transport
                    // level rather than an HTTP answer.
                    http.AnswerOldest(-1, {});
                    break;
                case 4:
                    // One byte times 500 ms advances the clock by up to 255 × 500 = 127500 ms per
                    // record.
                    session.World().Advance(std::uint64_t{input.Byte()} * 500);
                    break;
                default:
                    session.World().CallerPass();
                    session.ReadAll();
                    break;
            }
            // What the record started goes as far as it can without an
            // answer: internal events become operations, and their requests
            // go out, before the next record.
            session.World().InternalPass();
            session.World().CallerPass();
            // A second internal pass takes up whatever the caller pass just queued, so those
            // requests are waiting before the next record answers one.
            session.World().InternalPass();
        }
        // Every step waiting for an answer times out; what came is read.
        for (int i = 0; i < 8; ++i) session.World().Advance(30000);
        session.ReadAll();
    }
    // Runs after the session's scope has closed, so Session's destructor has already unregistered
    // its listeners before the shared HTTP client is dropped.
    http.Drop();
    return 0;
}
