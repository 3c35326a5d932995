// IMatchmaking on the caller's thread. Requests become internal events;
// questions about lobbies are answered from the facade context's caches;
// lobby and member data written by the caller are collected and sent by the
// next processing call. Argument limits and identifiers of the wrong kind
// throw the public FacadeInvalidArgumentError; refusals
// that depend on lobby state are logged and answered with false, 0, an empty
// text or the zero identifier.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/processing/FacadeContext.h"
#include "VyxUtils/Source/records/Identifiers.h"
#include "Zentra/IZentra.h"
#include "ZentraPeer/Source/Backend/Records/LobbyFilter.h"

namespace zentra::peer::facade {

class MatchmakingFacade : public api::IMatchmaking {
public:
    static constexpr uint32_t kMaxLobbyMembers = 250;
    static constexpr unsigned long kMaxKeySize = 1023;
    static constexpr unsigned long kMaxValueSize = 4096;
    static constexpr unsigned long kMaxMessageSize = 4096;

    explicit MatchmakingFacade(const std::shared_ptr<FacadeContext>& context);

    void CreateLobby(api::LobbyType lobbyType, uint32_t maxMembers) override;
    void RequestLobbyList() override;
    void AddRequestLobbyListStringFilter(const char* keyToMatch, const char* valueToMatch,
                                         api::LobbyComparisonType comparisonType) override;
    void AddRequestLobbyListNumericalFilter(const char* keyToMatch, int32_t valueToMatch,
                                            api::LobbyComparisonType comparisonType) override;
    void AddRequestLobbyListNearValueFilter(const char* keyToMatch,
                                            int32_t valueToBeCloseTo) override;
    api::ZentraID GetLobbyByIndex(uint32_t index) override;
    void JoinLobby(api::ZentraID lobbyID) override;
    void LeaveLobby(api::ZentraID lobbyID) override;
    uint32_t GetMaxNumLobbyMembers(api::ZentraID lobbyID) override;
    uint32_t GetNumLobbyMembers(api::ZentraID lobbyID) override;
    api::ZentraID GetLobbyMemberByIndex(api::ZentraID lobbyID, uint32_t index) override;
    bool RequestLobbyData(api::ZentraID lobbyID) override;
    const char* GetLobbyData(api::ZentraID lobbyID, const char* key) override;
    bool SetLobbyData(api::ZentraID lobbyID, const char* key, const char* value) override;
    uint32_t GetLobbyDataCount(api::ZentraID lobbyID) override;
    bool GetLobbyDataByIndex(api::ZentraID lobbyID, uint32_t index, char* key, uint32_t keyLength,
                             char* value, uint32_t valueLength) override;
    bool DeleteLobbyData(api::ZentraID lobbyID, const char* key) override;
    const char* GetLobbyMemberData(api::ZentraID lobbyID, api::ZentraID memberID,
                                   const char* key) override;
    void SetLobbyMemberData(api::ZentraID lobbyID, const char* key, const char* value) override;
    uint32_t GetLobbyMemberDataCount(api::ZentraID lobbyID, api::ZentraID memberID) override;
    bool GetLobbyMemberDataByIndex(api::ZentraID lobbyID, api::ZentraID memberID, uint32_t index,
                                   char* key, uint32_t keyLength, char* value,
                                   uint32_t valueLength) override;
    void DeleteLobbyMemberData(api::ZentraID lobbyID, const char* key) override;
    api::ZentraID GetLobbyOwner(api::ZentraID lobbyID) override;
    bool SendLobbyMessage(api::ZentraID lobbyID, const void* data, uint32_t dataSize) override;
    uint32_t GetLobbyMessage(api::ZentraID lobbyID, uint32_t messageID, api::ZentraID& senderID,
                             char* msg, uint32_t msgLength) override;

    // One SetLobbyDataInternalEvent per lobby with collected lobby data, then
    // one SetLobbyMemberDataInternalEvent per lobby with member data.
    void SendPendingLobbyData();

private:
    using Changes = std::map<std::string, std::string>;

    // Shared by SetLobbyData and DeleteLobbyData: the refusals, logged with
    // the operation's own texts; true when the own member owns the lobby.
    bool MayWriteLobbyData(const vyx::LobbyID& lobbyId, const char* operation, const char* verb,
                           const char* dataNoun);
    const vyx::LobbyMember* FindMember(const vyx::LobbyPtr& lobby, api::ZentraID memberID) const;

    vyx::ContextLogger logger_;
    std::shared_ptr<FacadeContext> context_;
    common::LobbyFilterSet pendingFilters_;
    std::map<vyx::LobbyID, Changes> pendingLobbyData_;
    std::map<vyx::LobbyID, Changes> pendingMemberData_;
};

}  // namespace zentra::peer::facade
