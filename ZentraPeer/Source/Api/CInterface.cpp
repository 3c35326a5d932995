// The flat C interface. Each function takes the process-wide instance and
// forwards to one operation. No exception leaves a function with C linkage:
// each catches everything, writes the error's text at error level and
// returns false, 0 or null.
#include <exception>
#include <string>

#include "VyxUtils/Source/base/Errors.h"
#include "Zentra/IZentra.h"
#include "Zentra/ZentraC.h"
#include "ZentraPeer/Source/Api/ZentraFacade.h"

using zentra::api::IZentra;
using zentra::api::ZentraFactory;
using zentra::api::ZentraID;

namespace {

// Rethrows the exception in flight so that its type can be sorted. It may only be called from
// inside a catch handler, because a bare throw with no active exception calls std::terminate.
std::string CurrentErrorText() {
    try {
        throw;
    } catch (const zentra::api::IError& error) {
        // A name N with message M gives "N: M". A null or empty message gives just N.
        std::string text = error.GetName();
        if (error.GetMsg() != nullptr && error.GetMsg()[0] != '\0') {
            text += ": ";
            text += error.GetMsg();
        }
        return text;
    } catch (const vyx::IError& error) {
        return error.ToString(false);
    } catch (const std::exception& error) {
        return std::string("std::exception: ") + error.what();
    } catch (...) {
        return "an exception of an unknown type";
    }
}

// Builds "function: text" and hands it to the facade.
void LogCurrentError(const char* function) noexcept {
    try {
        const std::string text = std::string(function) + ": " + CurrentErrorText();
        // This reads ZentraFactory::instance directly rather than calling GetInstance. When the
        // instance is not a ZentraFacade, or is null, the text is dropped.
        auto* facade = dynamic_cast<zentra::peer::facade::ZentraFacade*>(ZentraFactory::instance);
        if (facade != nullptr) facade->LogCallerError(text);
    } catch (...) {
        // Nothing more can be done without letting an exception out.
    }
}

// R is deduced from the fallback, and the lambda's result is converted to R. That is why callers
// cast a null fallback to the pointer type: a plain nullptr would make R std::nullptr_t, which a
// returned handle cannot convert to.
template <class R, class F>
R Guard(const char* function, R fallback, F&& call) noexcept {
    try {
        // A throw from GetInstance itself is caught as well and yields the fallback.
        return call(ZentraFactory::GetInstance());
    } catch (...) {
        LogCurrentError(function);
        return fallback;
    }
}

template <class F>
void GuardVoid(const char* function, F&& call) noexcept {
    try {
        call(ZentraFactory::GetInstance());
    } catch (...) {
        LogCurrentError(function);
    }
}

// The server flag picks GetServerNetworking, and otherwise GetNetworking.
zentra::api::INetworking* Networking(IZentra* z, bool isServer) {
    return isServer ? z->GetServerNetworking() : z->GetNetworking();
}

}  // namespace

// __func__ expands inside the extern "C" function, so logs name that function. The lambda captures
// the caller's parameters by reference, and z is the instance Guard passes in.
#define ZENTRA_GUARD(fallback, body) Guard(__func__, fallback, [&](IZentra * z) body)
#define ZENTRA_GUARD_VOID(body) GuardVoid(__func__, [&](IZentra * z) body)

extern "C" {

bool ZentraInit(const char* clientID, const char* clientSecret) {
    // The third argument to Init is always true from this interface.
    return ZENTRA_GUARD(false, {
        z->Init(clientID, clientSecret, true);
        return true;
    });
}

bool ZentraProcessData(void) {
    return ZENTRA_GUARD(false, {
        z->ProcessData();
        return true;
    });
}

bool ZentraShutdown(void) {
    // If Shutdown throws, Reset is skipped and false is returned.
    return ZENTRA_GUARD(false, {
        z->Shutdown();
        ZentraFactory::Reset();
        return true;
    });
}

ZentraListenerRegistrarHandle* ZentraGetListenerRegistrar(void) {
    return ZENTRA_GUARD(static_cast<ZentraListenerRegistrarHandle*>(nullptr),
                        { return z->GetListenerRegistrar(); });
}

ZentraLoggerHandle* ZentraGetLogger(void) {
    return ZENTRA_GUARD(static_cast<ZentraLoggerHandle*>(nullptr), { return z->GetLogger(); });
}

// This is not guarded by Guard, because Guard would call GetInstance before the instance is
// created here.
ZentraInstanceHandle* GetZentraInstance(void) {
    try {
        return ZentraFactory::CreateInstance();
    } catch (...) {
        LogCurrentError(__func__);
        return nullptr;
    }
}

const char* ZentraFriendsGetPersonaName(void) {
    // Null on failure, so C callers must check before reading the text.
    return ZENTRA_GUARD(static_cast<const char*>(nullptr),
                        { return z->GetFriends()->GetPersonaName(); });
}

bool ZentraUserSignedIn(void) {
    return ZENTRA_GUARD(false, { return z->GetUser()->SignedIn(); });
}

uint64_t ZentraUserGetZentraID(void) {
    // 0 stands for failure as well as being a possible result.
    return ZENTRA_GUARD(uint64_t(0), { return z->GetUser()->GetZentraID().ToUint64(); });
}

void ZentraUserSignInWithZentra(void) {
    ZENTRA_GUARD_VOID({ z->GetUser()->SignInWithZentra(); });
}

void ZentraUserSignInWithSteam(const void* steamAppTicket, uint32_t steamAppTicketSize,
                               const char* personaName) {
    ZENTRA_GUARD_VOID(
        { z->GetUser()->SignInWithSteam(steamAppTicket, steamAppTicketSize, personaName); });
}

void ZentraUserSignInWithCredentials(const char* login, const char* password) {
    ZENTRA_GUARD_VOID({ z->GetUser()->SignInWithCredentials(login, password); });
}

void ZentraUserRequestUserData(void) {
    ZENTRA_GUARD_VOID({ z->GetUser()->RequestUserData(); });
}

const char* ZentraUserGetUserData(const char* key) {
    return ZENTRA_GUARD(static_cast<const char*>(nullptr),
                        { return z->GetUser()->GetUserData(key); });
}

void ZentraUserSetUserData(const char* key, const char* value) {
    ZENTRA_GUARD_VOID({ z->GetUser()->SetUserData(key, value); });
}

uint32_t ZentraUserGetUserDataCount(void) {
    return ZENTRA_GUARD(uint32_t(0), { return z->GetUser()->GetUserDataCount(); });
}

// Buffers and their lengths are forwarded as is. Filling and truncating them is up to
// GetUserDataByIndex.
bool ZentraUserGetUserDataByIndex(uint32_t index, char* key, uint32_t keyLength, char* value,
                                  uint32_t valueLength) {
    return ZENTRA_GUARD(false, {
        return z->GetUser()->GetUserDataByIndex(index, key, keyLength, value, valueLength);
    });
}

void ZentraUserDeleteUserData(const char* key) {
    ZENTRA_GUARD_VOID({ z->GetUser()->DeleteUserData(key); });
}

void ZentraMatchmakingCreateLobby(uint32_t lobbyType, uint32_t maxMembers) {
    // The number is cast to LobbyType as is, so C callers must pass the enum's numeric values.
    ZENTRA_GUARD_VOID({
        z->GetMatchmaking()->CreateLobby(static_cast<zentra::api::LobbyType>(lobbyType),
                                         maxMembers);
    });
}

void ZentraMatchmakingRequestLobbyList(void) {
    ZENTRA_GUARD_VOID({ z->GetMatchmaking()->RequestLobbyList(); });
}

void ZentraMatchmakingAddRequestLobbyListStringFilter(const char* keyToMatch,
                                                      const char* valueToMatch,
                                                      uint32_t comparisonType) {
    ZENTRA_GUARD_VOID({
        z->GetMatchmaking()->AddRequestLobbyListStringFilter(
            keyToMatch, valueToMatch,
            static_cast<zentra::api::LobbyComparisonType>(comparisonType));
    });
}

void ZentraMatchmakingAddRequestLobbyListNumericalFilter(const char* keyToMatch,
                                                         int32_t valueToMatch,
                                                         uint32_t comparisonType) {
    ZENTRA_GUARD_VOID({
        z->GetMatchmaking()->AddRequestLobbyListNumericalFilter(
            keyToMatch, valueToMatch,
            static_cast<zentra::api::LobbyComparisonType>(comparisonType));
    });
}

void ZentraMatchmakingAddRequestLobbyListNearValueFilter(const char* keyToMatch,
                                                         int32_t valueToBeCloseTo) {
    ZENTRA_GUARD_VOID(
        { z->GetMatchmaking()->AddRequestLobbyListNearValueFilter(keyToMatch, valueToBeCloseTo); });
}

uint64_t ZentraMatchmakingGetLobbyByIndex(uint32_t index) {
    // 0 on failure, the same value a default ZentraID converts to.
    return ZENTRA_GUARD(uint64_t(0),
                        { return z->GetMatchmaking()->GetLobbyByIndex(index).ToUint64(); });
}

void ZentraMatchmakingJoinLobby(uint64_t lobbyID) {
    ZENTRA_GUARD_VOID({ z->GetMatchmaking()->JoinLobby(lobbyID); });
}

void ZentraMatchmakingLeaveLobby(uint64_t lobbyID) {
    ZENTRA_GUARD_VOID({ z->GetMatchmaking()->LeaveLobby(lobbyID); });
}

uint32_t ZentraMatchmakingGetMaxNumLobbyMembers(uint64_t lobbyID) {
    return ZENTRA_GUARD(uint32_t(0),
                        { return z->GetMatchmaking()->GetMaxNumLobbyMembers(lobbyID); });
}

uint32_t ZentraMatchmakingGetNumLobbyMembers(uint64_t lobbyID) {
    return ZENTRA_GUARD(uint32_t(0), { return z->GetMatchmaking()->GetNumLobbyMembers(lobbyID); });
}

uint64_t ZentraMatchmakingGetLobbyMemberByIndex(uint64_t lobbyID, uint32_t index) {
    return ZENTRA_GUARD(uint64_t(0), {
        return z->GetMatchmaking()->GetLobbyMemberByIndex(lobbyID, index).ToUint64();
    });
}

bool ZentraMatchmakingRequestLobbyData(uint64_t lobbyID) {
    // This returns the implementation's result, or false when anything throws.
    return ZENTRA_GUARD(false, { return z->GetMatchmaking()->RequestLobbyData(lobbyID); });
}

const char* ZentraMatchmakingGetLobbyData(uint64_t lobbyID, const char* key) {
    // Null when the call throws.
    return ZENTRA_GUARD(static_cast<const char*>(nullptr),
                        { return z->GetMatchmaking()->GetLobbyData(lobbyID, key); });
}

bool ZentraMatchmakingSetLobbyData(uint64_t lobbyID, const char* key, const char* value) {
    return ZENTRA_GUARD(false, { return z->GetMatchmaking()->SetLobbyData(lobbyID, key, value); });
}

uint32_t ZentraMatchmakingGetLobbyDataCount(uint64_t lobbyID) {
    return ZENTRA_GUARD(uint32_t(0), { return z->GetMatchmaking()->GetLobbyDataCount(lobbyID); });
}

bool ZentraMatchmakingGetLobbyDataByIndex(uint64_t lobbyID, uint32_t index, char* key,
                                          uint32_t keyLength, char* value, uint32_t valueLength) {
    return ZENTRA_GUARD(false, {
        return z->GetMatchmaking()->GetLobbyDataByIndex(lobbyID, index, key, keyLength, value,
                                                        valueLength);
    });
}

bool ZentraMatchmakingDeleteLobbyData(uint64_t lobbyID, const char* key) {
    return ZENTRA_GUARD(false, { return z->GetMatchmaking()->DeleteLobbyData(lobbyID, key); });
}

const char* ZentraMatchmakingGetLobbyMemberData(uint64_t lobbyID, uint64_t memberID,
                                                const char* key) {
    return ZENTRA_GUARD(static_cast<const char*>(nullptr), {
        return z->GetMatchmaking()->GetLobbyMemberData(lobbyID, memberID, key);
    });
}

void ZentraMatchmakingSetLobbyMemberData(uint64_t lobbyID, const char* key, const char* value) {
    ZENTRA_GUARD_VOID({ z->GetMatchmaking()->SetLobbyMemberData(lobbyID, key, value); });
}

uint32_t ZentraMatchmakingGetLobbyMemberDataCount(uint64_t lobbyID, uint64_t memberID) {
    return ZENTRA_GUARD(
        uint32_t(0), { return z->GetMatchmaking()->GetLobbyMemberDataCount(lobbyID, memberID); });
}

bool ZentraMatchmakingGetLobbyMemberDataByIndex(uint64_t lobbyID, uint64_t memberID, uint32_t index,
                                                char* key, uint32_t keyLength, char* value,
                                                uint32_t valueLength) {
    return ZENTRA_GUARD(false, {
        return z->GetMatchmaking()->GetLobbyMemberDataByIndex(lobbyID, memberID, index, key,
                                                              keyLength, value, valueLength);
    });
}

void ZentraMatchmakingDeleteLobbyMemberData(uint64_t lobbyID, const char* key) {
    ZENTRA_GUARD_VOID({ z->GetMatchmaking()->DeleteLobbyMemberData(lobbyID, key); });
}

uint64_t ZentraMatchmakingGetLobbyOwner(uint64_t lobbyID) {
    return ZENTRA_GUARD(uint64_t(0),
                        { return z->GetMatchmaking()->GetLobbyOwner(lobbyID).ToUint64(); });
}

// false covers both a refused send and an exception.
bool ZentraMatchmakingSendLobbyMessage(uint64_t lobbyID, const void* data, uint32_t dataSize) {
    return ZENTRA_GUARD(false,
                        { return z->GetMatchmaking()->SendLobbyMessage(lobbyID, data, dataSize); });
}

uint32_t ZentraMatchmakingGetLobbyMessage(uint64_t lobbyID, uint32_t messageID, uint64_t* senderID,
                                          char* msg, uint32_t msgLength) {
    // The sender starts at 0 and is filled in by reference. It is written to senderID even when
    // the guarded call throws, so callers then see 0 unless the call had already set it.
    ZentraID sender(0);
    const uint32_t copied = ZENTRA_GUARD(uint32_t(0), {
        return z->GetMatchmaking()->GetLobbyMessage(lobbyID, messageID, sender, msg, msgLength);
    });
    // senderID is optional, and null skips the write.
    if (senderID != nullptr) *senderID = sender.ToUint64();
    return copied;
}

bool ZentraNetworkingSendP2PPacket(bool isServer, uint64_t targetID, const void* data,
                                   uint32_t dataSize, uint32_t sendType, uint8_t channel) {
    return ZENTRA_GUARD(false, {
        return Networking(z, isServer)
            ->SendP2PPacket(targetID, data, dataSize,
                            static_cast<zentra::api::P2PSendType>(sendType), channel);
    });
}

bool ZentraNetworkingPeekP2PPacket(bool isServer, void* dest, uint32_t destSize,
                                   uint32_t* outMsgSize, uint64_t* outSenderID, uint8_t channel) {
    // As with lobby messages, outSenderID receives the sender even when the peek fails or throws,
    // and may be null.
    ZentraID sender(0);
    const bool found = ZENTRA_GUARD(false, {
        return Networking(z, isServer)->PeekP2PPacket(dest, destSize, outMsgSize, sender, channel);
    });
    if (outSenderID != nullptr) *outSenderID = sender.ToUint64();
    return found;
}

bool ZentraNetworkingIsP2PPacketAvailable(bool isServer, uint32_t* outMsgSize, uint8_t channel) {
    // outMsgSize is forwarded unchecked; what a null pointer does is up to IsP2PPacketAvailable.
    return ZENTRA_GUARD(
        false, { return Networking(z, isServer)->IsP2PPacketAvailable(outMsgSize, channel); });
}

bool ZentraNetworkingReadP2PPacket(bool isServer, void* dest, uint32_t destSize,
                                   uint32_t* outMsgSize, uint64_t* outSenderID, uint8_t channel) {
    ZentraID sender(0);
    // The guarded call fills dest, outMsgSize and sender, and the sender is copied out afterwards.
    const bool found = ZENTRA_GUARD(false, {
        return Networking(z, isServer)->ReadP2PPacket(dest, destSize, outMsgSize, sender, channel);
    });
    if (outSenderID != nullptr) *outSenderID = sender.ToUint64();
    return found;
}

void ZentraNetworkingPopP2PPacket(bool isServer, uint8_t channel) {
    // Exceptions are only logged, and nothing tells the caller whether a packet was removed.
    ZENTRA_GUARD_VOID({ Networking(z, isServer)->PopP2PPacket(channel); });
}

int32_t ZentraNetworkingGetPingWith(bool isServer, uint64_t targetID) {
    // 0 on failure, which is also a valid-looking ping.
    return ZENTRA_GUARD(int32_t(0), { return Networking(z, isServer)->GetPingWith(targetID); });
}

void ZentraStatsRequestUserStatsAndAchievements(uint64_t userID) {
    ZENTRA_GUARD_VOID({ z->GetStats()->RequestUserStatsAndAchievements(userID); });
}

int32_t ZentraStatsGetStatInt(const char* name, uint64_t userID) {
    // 0 on failure cannot be told apart from a stat whose value is 0.
    return ZENTRA_GUARD(int32_t(0), { return z->GetStats()->GetStatInt(name, userID); });
}

float ZentraStatsGetStatFloat(const char* name, uint64_t userID) {
    // 0.0f on failure, in the same way as the integer getter.
    return ZENTRA_GUARD(0.0f, { return z->GetStats()->GetStatFloat(name, userID); });
}

void ZentraStatsSetStatInt(const char* name, int32_t value) {
    ZENTRA_GUARD_VOID({ z->GetStats()->SetStatInt(name, value); });
}

void ZentraStatsSetStatFloat(const char* name, float value) {
    ZENTRA_GUARD_VOID({ z->GetStats()->SetStatFloat(name, value); });
}

void ZentraStatsUpdateAvgRateStat(const char* name, float countThisSession, double sessionLength) {
    // Arguments are forwarded unchanged.
    ZENTRA_GUARD_VOID({ z->GetStats()->UpdateAvgRateStat(name, countThisSession, sessionLength); });
}

void ZentraStatsGetAchievement(const char* name, bool* unlocked, uint32_t* unlockTime,
                               uint64_t userID) {
    // *unlockTime is read as the starting value, so it is an in/out parameter. Both outputs are
    // written only after GetAchievement returns, so on an exception neither changes and callers
    // should initialise them.
    ZENTRA_GUARD_VOID({
        bool isUnlocked = false;
        uint32_t time = unlockTime != nullptr ? *unlockTime : 0;
        z->GetStats()->GetAchievement(name, isUnlocked, time, userID);
        if (unlocked != nullptr) *unlocked = isUnlocked;
        if (unlockTime != nullptr) *unlockTime = time;
    });
}

void ZentraStatsSetAchievement(const char* name) {
    ZENTRA_GUARD_VOID({ z->GetStats()->SetAchievement(name); });
}

void ZentraStatsClearAchievement(const char* name) {
    ZENTRA_GUARD_VOID({ z->GetStats()->ClearAchievement(name); });
}

void ZentraStatsStoreStatsAndAchievements(void) {
    ZENTRA_GUARD_VOID({ z->GetStats()->StoreStatsAndAchievements(); });
}

void ZentraStatsResetStatsAndAchievements(void) {
    ZENTRA_GUARD_VOID({ z->GetStats()->ResetStatsAndAchievements(); });
}

const char* ZentraStatsGetAchievementData(const char* name, const char* key) {
    // Null on failure.
    return ZENTRA_GUARD(static_cast<const char*>(nullptr),
                        { return z->GetStats()->GetAchievementData(name, key); });
}

}  // extern "C"
