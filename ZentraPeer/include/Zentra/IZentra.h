// The object interface of the peer library. ZentraFactory hands out the one
// process-wide IZentra; its getters hand out the interfaces below, which
// belong to the library (never delete them). A facade is valid from
// IZentra::Init to IZentra::Shutdown, the registrar until ZentraFactory::Reset.
//
// Texts are NUL-terminated; returned texts point into library storage and stay
// valid until the next IZentra::ProcessData. All calls are made from one
// thread at a time; errors are thrown (Errors.h), never returned.
#pragma once

#include <cstdint>

#include "Zentra/Errors.h"
#include "Zentra/Export.h"
#include "Zentra/Listeners.h"
#include "Zentra/Types.h"
#include "Zentra/ZentraID.h"

namespace zentra::api {

class ZENTRA_API IUser {
public:
    virtual ~IUser();
    virtual bool SignedIn() = 0;
    virtual ZentraID GetZentraID() = 0;
    virtual void SignInWithZentra() = 0;
    virtual void SignInWithSteam(const void* steamAppTicket, uint32_t steamAppTicketSize,
                                 const char* personaName) = 0;
    virtual void SignInWithCredentials(const char* login, const char* password) = 0;
    virtual void RequestUserData() = 0;
    virtual const char* GetUserData(const char* key) = 0;
    virtual void SetUserData(const char* key, const char* value) = 0;
    virtual uint32_t GetUserDataCount() = 0;
    virtual bool GetUserDataByIndex(uint32_t index, char* key, uint32_t keyLength, char* value,
                                    uint32_t valueLength) = 0;
    virtual void DeleteUserData(const char* key) = 0;
};

class ZENTRA_API IMatchmaking {
public:
    virtual ~IMatchmaking();
    virtual void CreateLobby(LobbyType lobbyType, uint32_t maxMembers) = 0;
    virtual void RequestLobbyList() = 0;
    virtual void AddRequestLobbyListStringFilter(const char* keyToMatch, const char* valueToMatch,
                                                 LobbyComparisonType comparisonType) = 0;
    virtual void AddRequestLobbyListNumericalFilter(const char* keyToMatch, int32_t valueToMatch,
                                                    LobbyComparisonType comparisonType) = 0;
    virtual void AddRequestLobbyListNearValueFilter(const char* keyToMatch,
                                                    int32_t valueToBeCloseTo) = 0;
    virtual ZentraID GetLobbyByIndex(uint32_t index) = 0;
    virtual void JoinLobby(ZentraID lobbyID) = 0;
    virtual void LeaveLobby(ZentraID lobbyID) = 0;
    virtual uint32_t GetMaxNumLobbyMembers(ZentraID lobbyID) = 0;
    virtual uint32_t GetNumLobbyMembers(ZentraID lobbyID) = 0;
    virtual ZentraID GetLobbyMemberByIndex(ZentraID lobbyID, uint32_t index) = 0;
    virtual bool RequestLobbyData(ZentraID lobbyID) = 0;
    virtual const char* GetLobbyData(ZentraID lobbyID, const char* key) = 0;
    virtual bool SetLobbyData(ZentraID lobbyID, const char* key, const char* value) = 0;
    virtual uint32_t GetLobbyDataCount(ZentraID lobbyID) = 0;
    virtual bool GetLobbyDataByIndex(ZentraID lobbyID, uint32_t index, char* key,
                                     uint32_t keyLength, char* value, uint32_t valueLength) = 0;
    virtual bool DeleteLobbyData(ZentraID lobbyID, const char* key) = 0;
    virtual const char* GetLobbyMemberData(ZentraID lobbyID, ZentraID memberID,
                                           const char* key) = 0;
    virtual void SetLobbyMemberData(ZentraID lobbyID, const char* key, const char* value) = 0;
    virtual uint32_t GetLobbyMemberDataCount(ZentraID lobbyID, ZentraID memberID) = 0;
    virtual bool GetLobbyMemberDataByIndex(ZentraID lobbyID, ZentraID memberID, uint32_t index,
                                           char* key, uint32_t keyLength, char* value,
                                           uint32_t valueLength) = 0;
    virtual void DeleteLobbyMemberData(ZentraID lobbyID, const char* key) = 0;
    virtual ZentraID GetLobbyOwner(ZentraID lobbyID) = 0;
    virtual bool SendLobbyMessage(ZentraID lobbyID, const void* data, uint32_t dataSize) = 0;
    virtual uint32_t GetLobbyMessage(ZentraID lobbyID, uint32_t messageID, ZentraID& senderID,
                                     char* msg, uint32_t msgLength) = 0;
};

class ZENTRA_API INetworking {
public:
    virtual ~INetworking();
    virtual bool SendP2PPacket(ZentraID targetID, const void* data, uint32_t dataSize,
                               P2PSendType sendType, uint8_t channel) = 0;
    virtual bool PeekP2PPacket(void* dest, uint32_t destSize, uint32_t* outMsgSize,
                               ZentraID& outSenderID, uint8_t channel) = 0;
    virtual bool IsP2PPacketAvailable(uint32_t* outMsgSize, uint8_t channel) = 0;
    virtual bool ReadP2PPacket(void* dest, uint32_t destSize, uint32_t* outMsgSize,
                               ZentraID& outSenderID, uint8_t channel) = 0;
    virtual void PopP2PPacket(uint8_t channel) = 0;
    virtual int32_t GetPingWith(ZentraID targetID) = 0;
};

class ZENTRA_API IFriends {
public:
    virtual ~IFriends();
    virtual const char* GetPersonaName() = 0;
};

class ZENTRA_API IListenerRegistrar {
public:
    virtual ~IListenerRegistrar();
    virtual void Register(ListenerType listenerType, IZentraListener* listener) = 0;
    virtual void Unregister(ListenerType listenerType, IZentraListener* listener) = 0;
};

// Writes the caller's own lines into the library's log (context "External").
class ZENTRA_API ILogger {
public:
    virtual ~ILogger();
    virtual void Trace(const char* format, ...) = 0;
    virtual void Debug(const char* format, ...) = 0;
    virtual void Info(const char* format, ...) = 0;
    virtual void Warning(const char* format, ...) = 0;
    virtual void Error(const char* format, ...) = 0;
    virtual void Fatal(const char* format, ...) = 0;
};

class ZENTRA_API IStats {
public:
    virtual ~IStats();
    virtual void RequestUserStatsAndAchievements(ZentraID userID) = 0;
    virtual int32_t GetStatInt(const char* name, ZentraID userID) = 0;
    virtual float GetStatFloat(const char* name, ZentraID userID) = 0;
    virtual void SetStatInt(const char* name, int32_t value) = 0;
    virtual void SetStatFloat(const char* name, float value) = 0;
    virtual void UpdateAvgRateStat(const char* name, float countThisSession,
                                   double sessionLength) = 0;
    virtual void GetAchievement(const char* name, bool& unlocked, uint32_t& unlockTime,
                                ZentraID userID) = 0;
    virtual void SetAchievement(const char* name) = 0;
    virtual void ClearAchievement(const char* name) = 0;
    virtual void StoreStatsAndAchievements() = 0;
    virtual void ResetStatsAndAchievements() = 0;
    virtual const char* GetAchievementData(const char* name, const char* key) = 0;
};

class ZENTRA_API IZentra {
public:
    IZentra();
    IZentra(const IZentra&);
    virtual ~IZentra();
    IZentra& operator=(const IZentra&);

    // The throw flag is not consulted: errors are always thrown.
    virtual void Init(const char* clientID, const char* clientSecret, bool throwExceptions) = 0;
    // The path is ignored.
    virtual void Init(const char* clientID, const char* clientSecret, const char* path,
                      bool throwExceptions) = 0;
    virtual void Shutdown() = 0;
    virtual IUser* GetUser() = 0;
    virtual IFriends* GetFriends() = 0;
    virtual IMatchmaking* GetMatchmaking() = 0;
    virtual INetworking* GetNetworking() = 0;
    virtual INetworking* GetServerNetworking() = 0;
    virtual IStats* GetStats() = 0;
    virtual IListenerRegistrar* GetListenerRegistrar() = 0;
    virtual ILogger* GetLogger() = 0;
    // Sends the requests collected since the previous call to the library's
    // thread and delivers the results to the listeners. Call once per loop.
    // A listener may call back into the library, ProcessData included. A
    // Shutdown or ZentraFactory::Reset made inside a callback takes effect
    // when the outermost ProcessData returns; from then on no listener is
    // called and the instance answers as after any shutdown.
    virtual void ProcessData() = 0;
    // Always null: errors reach the caller only as thrown exceptions.
    virtual const IError* GetError() = 0;
};

// Hands out the one process-wide IZentra. No lock: the first GetInstance must
// complete before another thread calls it, and Reset overlaps no other call.
class ZENTRA_API ZentraFactory {
public:
    static IZentra* GetInstance();
    static IZentra* CreateInstance();
    // Deletes the instance (when there is one).
    static void Reset();

    ZentraFactory& operator=(const ZentraFactory&);

    static IZentra* instance;
};

}  // namespace zentra::api
