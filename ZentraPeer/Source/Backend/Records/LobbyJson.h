// How lobbies, lobby members, property sets, user data, the multiplayer-server
// list and lobby-list filters travel as JSON between the library and the
// multiplayer and users web services. Readers stop at the first failure and
// leave the reason in the document's error text (the output may be partly
// filled; callers drop it); one bad item fails a whole list. Writers cannot
// fail.
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "VyxUtils/Source/records/LobbyRecords.h"
#include "VyxUtils/Source/records/Properties.h"
#include "ZentraPeer/Source/Backend/Json/Json.h"
#include "ZentraPeer/Source/Backend/Records/LobbyFilter.h"

namespace zentra::common {

// Text converters of the JSON forms. Identifiers are decimal texts of 64-bit
// numbers; lobby and user identifiers keep the low 56 bits under their type.
// An address is "host:port" with a non-empty host and a port 0..65535.
bool ConvertLobbyID(const std::string& text, vyx::LobbyID& out);
bool ConvertUserID(const std::string& text, vyx::UserID& out);
bool ConvertLobbyMemberID(const std::string& text, vyx::LobbyMemberID& out);
bool ConvertNetworkAddress(const std::string& text, vyx::NetworkAddress& out);

bool ParseLobby(vyx::JsonObject lobby, vyx::Lobby& out, bool serverAddressRequired);
bool ParseLobbyList(vyx::JsonArray items, std::vector<std::shared_ptr<vyx::Lobby>>& out);
bool ParseLobbyMember(vyx::JsonObject member, vyx::LobbyMember& out);
// Appends.
bool ParseLobbyMembers(vyx::JsonArray members, std::vector<vyx::LobbyMember>& out);
bool ParseProperties(vyx::JsonObject object, vyx::Properties& out);
// Changed properties in list order as strings, then deleted names as null.
void WriteProperties(const vyx::Properties& properties, vyx::JsonObject object);
// Nested form: {"name": {"value": "text"}}.
bool ParseUserDataProperties(vyx::JsonObject object, vyx::Properties& out);
void WriteUserDataProperties(const vyx::Properties& properties, vyx::JsonObject object);
// Appends.
bool ParseServerList(vyx::JsonArray items, std::list<vyx::NetworkAddress>& out);
bool ParseServerAddress(vyx::JsonObject item, vyx::NetworkAddress& out);
void WriteLobbyFilters(const LobbyFilterSet& filters, vyx::JsonArray array);
void WriteLobbyFilter(const ILobbyFilter& filter, vyx::JsonObject object);

}  // namespace zentra::common
