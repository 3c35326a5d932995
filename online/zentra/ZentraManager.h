// The game's only client of the peer library: initialises it, registers for
// the nine notifications the game needs, signs the player in (with the
// store's encrypted application ticket, or through the desktop service when
// the store gives none), keeps the signed-in user and the current lobby, and
// passes every notification on to one ZentraDelegate.
//
// Threads: every library call is made on the emulator thread (the runtime's
// commands and its processing pass call this object there). The store's
// ticket answer arrives on the main thread; its handler only posts the
// sign-in to the emulator thread. A library error never leaves this object:
// it is logged and recorded for the menus as the command's failure.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Emulator/runtime/OnlineServices.h"
#include "Zentra/IZentra.h"
#include "online/zentra/ZentraDelegate.h"
#include "platform/steam/steam_api.h"

namespace emu {
class EmuCommand;
}

namespace online {

// The longest lobby message read from the library; a longer one announced by
// a peer is dropped before anything is allocated for it.
inline constexpr uint32_t kMaxLobbyMessageLength = 16 * 1024;
// The key and value buffers of one lobby or member data entry.
inline constexpr uint32_t kLobbyDataBufferSize = 2048;
// The store's encrypted ticket is read into a buffer of this size.
inline constexpr int kAppTicketBufferSize = 1024;

class ZentraManager : public zentra::api::IAuthListener,
                      public zentra::api::ILobbyListListener,
                      public zentra::api::ILobbyCreatedListener,
                      public zentra::api::ILobbyEnteredListener,
                      public zentra::api::ILobbyMemberStateListener,
                      public zentra::api::ILobbyMessageListener,
                      public zentra::api::ILobbyDataListener,
                      public zentra::api::ILobbyOwnerChangeListener,
                      public zentra::api::ILobbyLeftListener,
                      public emu::ZentraManager {
public:
    // How the manager reaches the library and the emulator thread; tests
    // give a fake library and a queue of their own.
    struct Seams {
        // The library's one instance (ZentraFactory::GetInstance).
        std::function<zentra::api::IZentra*()> library;
        // Deletes the instance (ZentraFactory::Reset).
        std::function<void()> resetLibrary;
        // Runs a command on the emulator thread (postEmulatorCommand).
        std::function<void(std::unique_ptr<emu::EmuCommand>)> post;
    };
    static Seams defaultSeams();

    // The process-wide manager, created on first use.
    static ZentraManager& instance();

    explicit ZentraManager(Seams seams = defaultSeams());
    ~ZentraManager() override;
    ZentraManager(const ZentraManager&) = delete;
    ZentraManager& operator=(const ZentraManager&) = delete;

    // IAuthListener, then the delegate slot.
    void OnAuthSuccess() override;
    void OnAuthFailure(FailureReason reason) override;
    void OnAuthLost() override;
    virtual ZentraDelegate* getDelegate() const { return delegate_.load(); }
    // Waits for a notification that the current delegate is hearing: once it
    // returns, the delegate it replaced is never called again, so a screen
    // may clear the slot and go.
    virtual void setDelegate(ZentraDelegate* delegate);

    void OnLobbyList(uint32_t lobbyCount, bool ioFailure) override;
    void OnLobbyCreated(const zentra::api::ZentraID& lobby,
                        zentra::api::LobbyCreateResult result) override;
    void OnLobbyEntered(const zentra::api::ZentraID& lobby,
                        zentra::api::LobbyEnterResult result) override;
    void OnLobbyMemberStateChanged(const zentra::api::ZentraID& lobby,
                                   const zentra::api::ZentraID& member,
                                   zentra::api::LobbyMemberStateChange change) override;
    void OnLobbyMessageReceived(const zentra::api::ZentraID& lobby,
                                const zentra::api::ZentraID& sender, uint32_t messageId,
                                uint32_t messageLength) override;
    void OnLobbyDataUpdated(const zentra::api::ZentraID& lobby,
                            const zentra::api::ZentraID& member) override;
    void OnLobbyOwnerChanged(const zentra::api::ZentraID& lobby,
                             const zentra::api::ZentraID& newOwner) override;
    // The lobby is gone for this member, also when the library left it
    // because its server was lost: no longer the current lobby.
    void OnLobbyLeft(const zentra::api::ZentraID& lobby, bool ioFailure) override;

    // emu::ZentraManager (emulator thread).
    bool init(const char* clientIdentifier, const char* clientSecret) override;
    void shutdown() override;
    void processData() override;
    void createLobby(int lobbyType, int maxMembers) override;
    void joinLobby(zentra::api::ZentraID lobby) override;
    void requestLobbyList() override;
    void addRequestLobbyListStringFilter(const char* key, const char* value,
                                         int comparisonCode) override;
    void setLobbyData(zentra::api::ZentraID lobby, const char* key, const char* value) override;
    void leaveLobby(zentra::api::ZentraID& lobby) override;
    void updateLobbyData() override;

    // Asks the store for an encrypted application ticket; its answer decides
    // the sign-in. Without the store, the desktop-service sign-in at once.
    // Also a new try after a failed or lost sign-in (the sign-in-ended flag
    // is cleared); nothing while the library is not initialised.
    void requestAppTicket() override;
    // The store's answer (main thread): posts the sign-in to the emulator
    // thread; nothing on an I/O failure.
    void onEncryptedAppTicketResponse(EncryptedAppTicketResponse_t* response, bool ioFailure);
    // Emulator thread: with a ticket the store sign-in, without one (empty
    // ticket) the desktop-service sign-in.
    void signIn(const std::vector<uint8_t>& ticket, const std::string& personaName);

    // The signed-in user's persona name (empty while not signed in).
    std::string userName() const;
    // The library while initialised, else null (for the other online parts,
    // on the emulator thread).
    zentra::api::IZentra* libraryIfInitialised() const;

private:
    // Runs one library step; a thrown error is logged and recorded as the
    // failure of `command`. True when nothing was thrown.
    template <class Step>
    bool guarded(const char* command, Step&& step);
    void fail(const char* command, const std::string& error);
    void registerListeners(zentra::api::IListenerRegistrar& registrar);

    Seams seams_;
    std::atomic<ZentraDelegate*> delegate_{nullptr};
    // Held while a notification is delivered to the delegate and while the
    // slot changes. Recursive: a delegate may clear the slot from inside its
    // notification.
    std::recursive_mutex delegateMutex_;
    mutable std::mutex nameMutex_;
    std::string userName_;
    // Guards the ticket binding: bound on the emulator thread, answered on
    // the main thread.
    std::mutex ticketMutex_;
    CCallResult<ZentraManager, EncryptedAppTicketResponse_t> ticketResult_;
};

}  // namespace online
