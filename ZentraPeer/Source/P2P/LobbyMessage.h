// One lobby (chat) message as the library keeps it: the text its sender wrote
// and the sending user.
#pragma once

#include <string>

#include "VyxUtils/Source/records/Identifiers.h"

namespace zentra::peer {

class LobbyMessage {
public:
    LobbyMessage() = default;
    LobbyMessage(std::string text, const vyx::ZentraID& sender)
        : text_(std::move(text)), sender_(sender) {}
    virtual ~LobbyMessage() = default;

    const std::string& GetText() const { return text_; }
    void SetText(const std::string& text) { text_ = text; }
    const vyx::ZentraID& GetSender() const { return sender_; }
    void SetSender(const vyx::ZentraID& sender) { sender_ = sender; }

private:
    std::string text_;
    vyx::ZentraID sender_ = vyx::UserID();
};

}  // namespace zentra::peer
