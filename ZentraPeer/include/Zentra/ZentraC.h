/* The peer library's flat interface: one function per operation of IZentra
 * and of the interfaces it hands out, plus GetZentraInstance. Each function
 * takes the process-wide instance (creating it on first use) and forwards to
 * one operation. Compiles as C and as C++.
 *
 * Identifiers are the 64-bit ZentraID values. Enumerations are passed as
 * their unsigned 32-bit values (Types.h).
 *
 * No C++ exception leaves these functions: when the operation (or the getter
 * of its interface, for example before ZentraInit: "Not initialized") throws,
 * the error's text is written to the library's log at error level and the
 * function returns false, 0 or null (nothing for a function without result).
 */
#ifndef ZENTRA_ZENTRAC_H
#define ZENTRA_ZENTRAC_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "Zentra/Export.h"

#ifdef __cplusplus
namespace zentra::api {
class IZentra;
class IListenerRegistrar;
class ILogger;
}  // namespace zentra::api
typedef zentra::api::IZentra ZentraInstanceHandle;
typedef zentra::api::IListenerRegistrar ZentraListenerRegistrarHandle;
typedef zentra::api::ILogger ZentraLoggerHandle;
extern "C" {
#else
typedef struct ZentraInstanceHandle ZentraInstanceHandle;
typedef struct ZentraListenerRegistrarHandle ZentraListenerRegistrarHandle;
typedef struct ZentraLoggerHandle ZentraLoggerHandle;
#endif

/* Root */
ZENTRA_API bool ZentraInit(const char* clientID, const char* clientSecret);
ZENTRA_API bool ZentraProcessData(void);
/* IZentra::Shutdown, then ZentraFactory::Reset. Called from inside a listener
 * callback, the instance goes when the outermost ZentraProcessData returns;
 * the next call of any function already finds a new, uninitialised one. */
ZENTRA_API bool ZentraShutdown(void);
ZENTRA_API ZentraListenerRegistrarHandle* ZentraGetListenerRegistrar(void);
ZENTRA_API ZentraLoggerHandle* ZentraGetLogger(void);
ZENTRA_API ZentraInstanceHandle* GetZentraInstance(void);

/* Friends */
ZENTRA_API const char* ZentraFriendsGetPersonaName(void);

/* User */
ZENTRA_API bool ZentraUserSignedIn(void);
ZENTRA_API uint64_t ZentraUserGetZentraID(void);
ZENTRA_API void ZentraUserSignInWithZentra(void);
ZENTRA_API void ZentraUserSignInWithSteam(const void* steamAppTicket, uint32_t steamAppTicketSize,
                                          const char* personaName);
ZENTRA_API void ZentraUserSignInWithCredentials(const char* login, const char* password);
ZENTRA_API void ZentraUserRequestUserData(void);
ZENTRA_API const char* ZentraUserGetUserData(const char* key);
ZENTRA_API void ZentraUserSetUserData(const char* key, const char* value);
ZENTRA_API uint32_t ZentraUserGetUserDataCount(void);
ZENTRA_API bool ZentraUserGetUserDataByIndex(uint32_t index, char* key, uint32_t keyLength,
                                             char* value, uint32_t valueLength);
ZENTRA_API void ZentraUserDeleteUserData(const char* key);

/* Matchmaking */
ZENTRA_API void ZentraMatchmakingCreateLobby(uint32_t lobbyType, uint32_t maxMembers);
ZENTRA_API void ZentraMatchmakingRequestLobbyList(void);
ZENTRA_API void ZentraMatchmakingAddRequestLobbyListStringFilter(const char* keyToMatch,
                                                                 const char* valueToMatch,
                                                                 uint32_t comparisonType);
ZENTRA_API void ZentraMatchmakingAddRequestLobbyListNumericalFilter(const char* keyToMatch,
                                                                    int32_t valueToMatch,
                                                                    uint32_t comparisonType);
ZENTRA_API void ZentraMatchmakingAddRequestLobbyListNearValueFilter(const char* keyToMatch,
                                                                    int32_t valueToBeCloseTo);
ZENTRA_API uint64_t ZentraMatchmakingGetLobbyByIndex(uint32_t index);
ZENTRA_API void ZentraMatchmakingJoinLobby(uint64_t lobbyID);
ZENTRA_API void ZentraMatchmakingLeaveLobby(uint64_t lobbyID);
ZENTRA_API uint32_t ZentraMatchmakingGetMaxNumLobbyMembers(uint64_t lobbyID);
ZENTRA_API uint32_t ZentraMatchmakingGetNumLobbyMembers(uint64_t lobbyID);
ZENTRA_API uint64_t ZentraMatchmakingGetLobbyMemberByIndex(uint64_t lobbyID, uint32_t index);
ZENTRA_API bool ZentraMatchmakingRequestLobbyData(uint64_t lobbyID);
ZENTRA_API const char* ZentraMatchmakingGetLobbyData(uint64_t lobbyID, const char* key);
ZENTRA_API bool ZentraMatchmakingSetLobbyData(uint64_t lobbyID, const char* key, const char* value);
ZENTRA_API uint32_t ZentraMatchmakingGetLobbyDataCount(uint64_t lobbyID);
ZENTRA_API bool ZentraMatchmakingGetLobbyDataByIndex(uint64_t lobbyID, uint32_t index, char* key,
                                                     uint32_t keyLength, char* value,
                                                     uint32_t valueLength);
ZENTRA_API bool ZentraMatchmakingDeleteLobbyData(uint64_t lobbyID, const char* key);
ZENTRA_API const char* ZentraMatchmakingGetLobbyMemberData(uint64_t lobbyID, uint64_t memberID,
                                                           const char* key);
ZENTRA_API void ZentraMatchmakingSetLobbyMemberData(uint64_t lobbyID, const char* key,
                                                    const char* value);
ZENTRA_API uint32_t ZentraMatchmakingGetLobbyMemberDataCount(uint64_t lobbyID, uint64_t memberID);
ZENTRA_API bool ZentraMatchmakingGetLobbyMemberDataByIndex(uint64_t lobbyID, uint64_t memberID,
                                                           uint32_t index, char* key,
                                                           uint32_t keyLength, char* value,
                                                           uint32_t valueLength);
ZENTRA_API void ZentraMatchmakingDeleteLobbyMemberData(uint64_t lobbyID, const char* key);
ZENTRA_API uint64_t ZentraMatchmakingGetLobbyOwner(uint64_t lobbyID);
ZENTRA_API bool ZentraMatchmakingSendLobbyMessage(uint64_t lobbyID, const void* data,
                                                  uint32_t dataSize);
/* Writes the sender (0 when there is no such message) to *senderID. */
ZENTRA_API uint32_t ZentraMatchmakingGetLobbyMessage(uint64_t lobbyID, uint32_t messageID,
                                                     uint64_t* senderID, char* msg,
                                                     uint32_t msgLength);

/* Networking: isServer true reads and sends through the server networking
 * (packets addressed to the lobby), false through the client networking.
 * Peek and Read always write the sender to *outSenderID: 0 without packet. */
ZENTRA_API bool ZentraNetworkingSendP2PPacket(bool isServer, uint64_t targetID, const void* data,
                                              uint32_t dataSize, uint32_t sendType,
                                              uint8_t channel);
ZENTRA_API bool ZentraNetworkingPeekP2PPacket(bool isServer, void* dest, uint32_t destSize,
                                              uint32_t* outMsgSize, uint64_t* outSenderID,
                                              uint8_t channel);
ZENTRA_API bool ZentraNetworkingIsP2PPacketAvailable(bool isServer, uint32_t* outMsgSize,
                                                     uint8_t channel);
ZENTRA_API bool ZentraNetworkingReadP2PPacket(bool isServer, void* dest, uint32_t destSize,
                                              uint32_t* outMsgSize, uint64_t* outSenderID,
                                              uint8_t channel);
ZENTRA_API void ZentraNetworkingPopP2PPacket(bool isServer, uint8_t channel);
ZENTRA_API int32_t ZentraNetworkingGetPingWith(bool isServer, uint64_t targetID);

/* Stats: no statistics facade exists, so each of these logs "Not
 * initialized" and returns 0 (or nothing). */
ZENTRA_API void ZentraStatsRequestUserStatsAndAchievements(uint64_t userID);
ZENTRA_API int32_t ZentraStatsGetStatInt(const char* name, uint64_t userID);
ZENTRA_API float ZentraStatsGetStatFloat(const char* name, uint64_t userID);
ZENTRA_API void ZentraStatsSetStatInt(const char* name, int32_t value);
ZENTRA_API void ZentraStatsSetStatFloat(const char* name, float value);
ZENTRA_API void ZentraStatsUpdateAvgRateStat(const char* name, float countThisSession,
                                             double sessionLength);
ZENTRA_API void ZentraStatsGetAchievement(const char* name, bool* unlocked, uint32_t* unlockTime,
                                          uint64_t userID);
ZENTRA_API void ZentraStatsSetAchievement(const char* name);
ZENTRA_API void ZentraStatsClearAchievement(const char* name);
ZENTRA_API void ZentraStatsStoreStatsAndAchievements(void);
ZENTRA_API void ZentraStatsResetStatsAndAchievements(void);
ZENTRA_API const char* ZentraStatsGetAchievementData(const char* name, const char* key);

#ifdef __cplusplus
}
#endif

#endif /* ZENTRA_ZENTRAC_H */
