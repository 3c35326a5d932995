// The lobbies of one lobby-list answer, in the order the lobby web service
// returned them, with an index by identifier. Exists on the caller's side
// only while the caller's lobby-list listeners run.
#pragma once

#include <map>
#include <vector>

#include "VyxUtils/Source/records/Identifiers.h"
#include "VyxUtils/Source/records/LobbyRecords.h"

namespace zentra::peer {

class LobbyList {
public:
    LobbyList() = default;
    explicit LobbyList(const std::vector<vyx::LobbyPtr>& lobbies) {
        for (const vyx::LobbyPtr& lobby : lobbies) Add(lobby);
    }

    void Add(const vyx::LobbyPtr& lobby) {
        if (!lobby) return;
        lobbies_.push_back(lobby);
        index_.emplace(lobby->GetLobbyID(), lobby);
    }
    size_t GetCount() const { return lobbies_.size(); }
    const vyx::LobbyPtr& GetByIndex(size_t index) const { return lobbies_[index]; }
    // The listed record, or an empty pointer.
    vyx::LobbyPtr Find(const vyx::LobbyID& id) const {
        const auto it = index_.find(id);
        return it == index_.end() ? vyx::LobbyPtr() : it->second;
    }

private:
    std::vector<vyx::LobbyPtr> lobbies_;
    std::map<vyx::LobbyID, vyx::LobbyPtr> index_;
};

}  // namespace zentra::peer
