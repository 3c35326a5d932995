/*
 * Runs the game's client of the peer library. init starts the library and registers this object
 * for its notifications, then asks the store for a ticket. The store answers on the main thread,
 * and that answer is posted as a command back to the emulator thread, which signs in. Menu
 * commands reach the library through libraryIfInitialised, and each call runs inside guarded, so
 * anything thrown becomes a logged command failure. Notifications arrive during processData;
 * several of them update the shared state (own ID, user name, current lobby, pending flags) before
 * passing on to the delegate under delegateMutex_.
 */
#include "online/zentra/ZentraManager.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/RuntimeLog.h"
#include "online/zentra/LobbyComparison.h"

namespace online {

using zentra::api::IZentra;
using zentra::api::ZentraID;

namespace {

// The store sign-in (or, without a ticket, the desktop-service sign-in),
// carried from the main thread's ticket handler to the emulator thread. The
// ticket is a secret: it is wiped when the command goes.
class ZentraTicketSignInCmd final : public emu::EmuCommand {
public:
    // The ticket and name arrive by value and are moved into members, so the command owns its
    // bytes until it runs on the emulator thread.
    ZentraTicketSignInCmd(ZentraManager& manager, std::vector<uint8_t> ticket,
                          std::string personaName)
        : manager_(manager), ticket_(std::move(ticket)), personaName_(std::move(personaName)) {}
    // std::fill keeps the size unchanged, so every ticket byte is zeroed before the vector frees
    // its storage, whether or not execute ran.
    ~ZentraTicketSignInCmd() override { std::fill(ticket_.begin(), ticket_.end(), uint8_t{0}); }
    // An empty ticket here sends signIn down the desktop-service path.
    void execute(emu::EmulatorHost&) override { manager_.signIn(ticket_, personaName_); }

private:
    // The manager must outlive the queued command; the one from instance() is never destroyed.
    ZentraManager& manager_;
    std::vector<uint8_t> ticket_;
    std::string personaName_;
};

}  // namespace

// Binds the three seams to the library's factory and the runtime's command queue; tests hand their
// own Seams to the constructor instead.
ZentraManager::Seams ZentraManager::defaultSeams() {
    return Seams{[] { return zentra::api::ZentraFactory::GetInstance(); },
                 [] { zentra::api::ZentraFactory::Reset(); },
                 [](std::unique_ptr<emu::EmuCommand> command) {
                     emu::postEmulatorCommand(std::move(command));
                 }};
}

// The function-local static is initialised exactly once, even when two threads make the first call
// at the same time.
ZentraManager& ZentraManager::instance() {
    // Never destroyed: the emulator thread may use it until the process ends.
    static ZentraManager* manager = new ZentraManager();
    return *manager;
}

ZentraManager::ZentraManager(Seams seams) : seams_(std::move(seams)) {}

// Cancels the store binding under the same lock the answer handler takes, so the store's answer is
// not delivered to this object after it is gone.
ZentraManager::~ZentraManager() {
    std::lock_guard lock(ticketMutex_);
    ticketResult_.Cancel();
}

// Library errors are caught first so that both their name and their message reach the log; other
// exceptions, and throws of non-exception types, fall to the later handlers. Whatever the step did
// before it threw is left in place.
template <class Step>
bool ZentraManager::guarded(const char* command, Step&& step) {
    try {
        step();
        return true;
    } catch (const zentra::api::IError& e) {
        fail(command, std::string(e.GetName()) + ": " + e.GetMsg());
    } catch (const std::exception& e) {
        fail(command, e.what());
    } catch (...) {
        fail(command, "unknown error");
    }
    return false;
}

// The runtime log and reportCommandFailure get the same command name and error text.
void ZentraManager::fail(const char* command, const std::string& error) {
    emu::runtimeLog("ZentraManager: %s failed: %s", command, error.c_str());
    reportCommandFailure(command, error);
}

// --- Life cycle and sign-in -----------------------------------------------------

void ZentraManager::registerListeners(zentra::api::IListenerRegistrar& registrar) {
    using namespace zentra::api;
    // Each cast selects the base subobject for that listener interface, whose address can differ
    // from this when there are several bases.
    registrar.Register(AUTH, static_cast<IAuthListener*>(this));
    registrar.Register(LOBBY_LIST, static_cast<ILobbyListListener*>(this));
    registrar.Register(LOBBY_CREATED, static_cast<ILobbyCreatedListener*>(this));
    registrar.Register(LOBBY_ENTERED, static_cast<ILobbyEnteredListener*>(this));
    registrar.Register(LOBBY_MEMBER_STATE, static_cast<ILobbyMemberStateListener*>(this));
    registrar.Register(LOBBY_MESSAGE, static_cast<ILobbyMessageListener*>(this));
    registrar.Register(LOBBY_DATA, static_cast<ILobbyDataListener*>(this));
    registrar.Register(LOBBY_OWNER_CHANGE, static_cast<ILobbyOwnerChangeListener*>(this));
    // Besides the eight: a lobby lost with its server is heard by the screen
    // that waits in it.
    registrar.Register(LOBBY_LEFT, static_cast<ILobbyLeftListener*>(this));
}

// Does nothing once initialised. The initialised flag is set only after the listeners are
// registered, so a library that reports an error from Init, or throws, leaves the manager
// uninitialised.
bool ZentraManager::init(const char* clientIdentifier, const char* clientSecret) {
    if (initialised) return true;
    // A missing library seam is treated the same as a library that is not available.
    IZentra* library = seams_.library ? seams_.library() : nullptr;
    if (library == nullptr) {
        fail("init", "the peer library is not available");
        return false;
    }
    bool libraryStarted = false;
    const bool ok = guarded("init", [&] {
        library->Init(clientIdentifier, clientSecret, ".", false);
        // Init reported an error: leaving here keeps libraryStarted false, so the cleanup below
        // does not call Shutdown.
        if (library->GetError() != nullptr) return;
        libraryStarted = true;
        registerListeners(*library->GetListenerRegistrar());
        initialised = true;
    });
    if (!ok || !initialised) {
        // Started but not registered: the library is stopped again so that
        // the next init starts from the beginning.
        if (libraryStarted) guarded("init", [&] { library->Shutdown(); });
        return false;
    }
    // A sign-in starts only when no user is known. shutdown clears ownId, so an init after
    // shutdown asks for a ticket again.
    if (ownId.load() == ZentraID()) requestAppTicket();
    return true;
}

// signInEnded is cleared before anything else, so a retry after OnAuthFailure or OnAuthLost reads
// as a sign-in in progress.
void ZentraManager::requestAppTicket() {
    if (!initialised) {
        emu::runtimeLog("ZentraManager: no sign-in: the peer library is not initialised");
        return;
    }
    signInEnded = false;
    ISteamUser* store = SteamUser();
    SteamAPICall_t call = k_uAPICallInvalid;
    if (store != nullptr) {
        // The binding is made under ticketMutex_, which the main-thread answer handler and the
        // destructor also take.
        std::lock_guard lock(ticketMutex_);
        call = store->RequestEncryptedAppTicket(nullptr, 0);
        ticketResult_.Set(call, this, &ZentraManager::onEncryptedAppTicketResponse);
    }
    if (call == k_uAPICallInvalid) {
        // No store, or it refused the request: the desktop service signs in.
        emu::runtimeLog("ZentraManager: no store ticket; signing in through the desktop service");
        signIn({}, {});
    }
}

// Any result other than OK still posts a command, with an empty ticket, so the emulator thread
// falls back to the desktop-service sign-in; only an I/O failure or a null response posts nothing.
void ZentraManager::onEncryptedAppTicketResponse(EncryptedAppTicketResponse_t* response,
                                                 bool ioFailure) {
    if (ioFailure || response == nullptr) return;
    std::vector<uint8_t> ticket;
    std::string personaName;
    if (response->m_eResult == k_EResultOK) {
        std::lock_guard lock(ticketMutex_);
        ISteamUser* store = SteamUser();
        ISteamFriends* friends = SteamFriends();
        // The buffer is sized before the read, and a reported length of zero or one larger than
        // the buffer counts as a failed read. Example: a 300-byte ticket shrinks the vector from
        // 1024 bytes to 300.
        ticket.resize(kAppTicketBufferSize);
        uint32 length = 0;
        if (store != nullptr &&
            store->GetEncryptedAppTicket(ticket.data(), kAppTicketBufferSize, &length) &&
            length > 0 && length <= static_cast<uint32>(kAppTicketBufferSize)) {
            ticket.resize(length);
            if (friends != nullptr && friends->GetPersonaName() != nullptr)
                personaName = friends->GetPersonaName();
        } else {
            // The ticket could not be read: the desktop service signs in.
            std::fill(ticket.begin(), ticket.end(), uint8_t{0});
            ticket.clear();
        }
    }
    // Without a post seam the answer is dropped and no sign-in happens.
    if (seams_.post)
        seams_.post(std::make_unique<ZentraTicketSignInCmd>(*this, std::move(ticket), personaName));
}

// Called on the emulator thread, either by the posted command or directly from requestAppTicket
// when no store call was made. The outcome comes later, through the auth listener, during
// processData.
void ZentraManager::signIn(const std::vector<uint8_t>& ticket, const std::string& personaName) {
    if (!initialised) {
        emu::runtimeLog("ZentraManager: sign-in dropped: the peer library is not initialised");
        return;
    }
    // initialised is set only after init obtained a non-null library, so the seam is not checked
    // again here.
    IZentra* library = seams_.library();
    guarded("sign in", [&] {
        if (!ticket.empty())
            library->GetUser()->SignInWithSteam(ticket.data(), static_cast<uint32_t>(ticket.size()),
                                                personaName.c_str());
        else
            library->GetUser()->SignInWithZentra();
        (void)library->GetError();
    });
}

// initialised is cleared first, so commands and processData calls made afterwards do nothing even
// when a step below throws. Listeners are unregistered in the reverse of registerListeners' order,
// and then the library stops.
void ZentraManager::shutdown() {
    if (!initialised) return;
    initialised = false;
    IZentra* library = seams_.library();
    guarded("shutdown", [&] {
        using namespace zentra::api;
        IListenerRegistrar* registrar = library->GetListenerRegistrar();
        registrar->Unregister(LOBBY_LEFT, static_cast<ILobbyLeftListener*>(this));
        registrar->Unregister(LOBBY_OWNER_CHANGE, static_cast<ILobbyOwnerChangeListener*>(this));
        registrar->Unregister(LOBBY_DATA, static_cast<ILobbyDataListener*>(this));
        registrar->Unregister(LOBBY_MESSAGE, static_cast<ILobbyMessageListener*>(this));
        registrar->Unregister(LOBBY_MEMBER_STATE, static_cast<ILobbyMemberStateListener*>(this));
        registrar->Unregister(LOBBY_ENTERED, static_cast<ILobbyEnteredListener*>(this));
        registrar->Unregister(LOBBY_CREATED, static_cast<ILobbyCreatedListener*>(this));
        registrar->Unregister(LOBBY_LIST, static_cast<ILobbyListListener*>(this));
        registrar->Unregister(AUTH, static_cast<IAuthListener*>(this));
        library->Shutdown();
    });
    // The reset runs as a separate guarded step, so it happens even when unregistering or Shutdown
    // threw.
    guarded("shutdown", [&] {
        if (seams_.resetLibrary) seams_.resetLibrary();
        if (IZentra* fresh = seams_.library()) (void)fresh->GetError();
    });
    {
        std::lock_guard lock(nameMutex_);
        userName_.clear();
    }
    // Clearing ownId makes the next init request a new ticket.
    ownId = ZentraID();
}

// Every notification handler below runs inside this ProcessData call, on the emulator thread.
void ZentraManager::processData() {
    if (!initialised) return;
    IZentra* library = seams_.library();
    guarded("process data", [&] {
        library->ProcessData();
        (void)library->GetError();
    });
}

std::string ZentraManager::userName() const {
    std::lock_guard lock(nameMutex_);
    return userName_;
}

IZentra* ZentraManager::libraryIfInitialised() const {
    return initialised && seams_.library ? seams_.library() : nullptr;
}

// --- Commands of the menus ------------------------------------------------------------

void ZentraManager::createLobby(int lobbyType, int maxMembers) {
    // createPending is cleared on every early exit and set only when the library accepted the
    // request. A negative maxMembers is refused before the unsigned cast, which would otherwise
    // turn -1 into 4294967295.
    IZentra* library = libraryIfInitialised();
    if (library == nullptr || maxMembers < 0) {
        createPending = false;
        fail("create lobby",
             library == nullptr ? "the peer library is not initialised" : "negative member count");
        return;
    }
    bool accepted = false;
    guarded("create lobby", [&] {
        library->GetMatchmaking()->CreateLobby(static_cast<zentra::api::LobbyType>(lobbyType),
                                               static_cast<uint32_t>(maxMembers));
        accepted = library->GetError() == nullptr;
    });
    createPending = accepted;
}

void ZentraManager::joinLobby(ZentraID lobby) {
    IZentra* library = libraryIfInitialised();
    if (library == nullptr) return fail("join lobby", "the peer library is not initialised");
    guarded("join lobby", [&] {
        library->GetMatchmaking()->JoinLobby(lobby);
        (void)library->GetError();
    });
}

// One request at a time: a call made while lobbyListPending is set is ignored, without any log,
// until OnLobbyList clears the flag. When the library reports an error the flag stays false, so a
// later call can try again.
void ZentraManager::requestLobbyList() {
    if (lobbyListPending) return;
    IZentra* library = libraryIfInitialised();
    if (library == nullptr)
        return fail("request lobby list", "the peer library is not initialised");
    bool accepted = false;
    guarded("request lobby list", [&] {
        library->GetMatchmaking()->RequestLobbyList();
        accepted = library->GetError() == nullptr;
    });
    lobbyListPending = accepted;
}

void ZentraManager::addRequestLobbyListStringFilter(const char* key, const char* value,
                                                    int comparisonCode) {
    IZentra* library = libraryIfInitialised();
    if (library == nullptr)
        return fail("add lobby list filter", "the peer library is not initialised");
    guarded("add lobby list filter", [&] {
        // Example: code 2 asks for greater-or-equal, and code 7 falls back to equality.
        library->GetMatchmaking()->AddRequestLobbyListStringFilter(
            key, value, toLobbyComparisonType(comparisonCode));
        (void)library->GetError();
    });
}

void ZentraManager::setLobbyData(ZentraID lobby, const char* key, const char* value) {
    IZentra* library = libraryIfInitialised();
    if (library == nullptr) return fail("set lobby data", "the peer library is not initialised");
    // A false return is reported as a failure without throwing, so guarded itself still returns
    // true.
    guarded("set lobby data", [&] {
        if (!library->GetMatchmaking()->SetLobbyData(lobby, key, value))
            fail("set lobby data", "refused by the peer library");
    });
}

// The caller's ID is always zeroed, also when the library is not initialised. currentLobby is
// cleared only if it still holds this lobby, so leaving a stale ID does not forget a newer current
// lobby.
void ZentraManager::leaveLobby(ZentraID& lobby) {
    if (lobby != ZentraID()) {
        if (IZentra* library = libraryIfInitialised()) {
            guarded("leave lobby", [&] {
                library->GetMatchmaking()->LeaveLobby(lobby);
                (void)library->GetError();
            });
        }
        ZentraID expected = lobby;
        currentLobby.compare_exchange_strong(expected, ZentraID());
    }
    lobby = ZentraID();
}

// Forwarded under delegateMutex_ like a notification, so it cannot overlap a change of delegate.
void ZentraManager::updateLobbyData() {
    std::lock_guard lock(delegateMutex_);
    if (ZentraDelegate* delegate = getDelegate()) delegate->updateLobbyData();
}

void ZentraManager::setDelegate(ZentraDelegate* delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_.store(delegate);
}

// --- Notifications (inside the library's ProcessData) --------------------------------

void ZentraManager::OnAuthSuccess() {
    // userName_ is written under nameMutex_ because userName() reads it under the same lock; a
    // null persona name is stored as empty.
    IZentra* library = seams_.library();
    ownId = library->GetUser()->GetZentraID();
    (void)library->GetError();
    const char* name = library->GetFriends()->GetPersonaName();
    {
        std::lock_guard lock(nameMutex_);
        userName_ = name != nullptr ? name : "";
    }
    signInEnded = false;
    std::lock_guard lock(delegateMutex_);
    if (ZentraDelegate* delegate = getDelegate()) delegate->onAuthSuccess();
}

void ZentraManager::OnAuthFailure(FailureReason reason) {
    // signInEnded is set before the delegate is asked; with no delegate, shutdown is requested.
    // The request is only recorded here, and the library is not stopped inside its own
    // notification.
    signInEnded = true;
    std::lock_guard lock(delegateMutex_);
    ZentraDelegate* delegate = getDelegate();
    shutdownRequested = delegate != nullptr ? delegate->onAuthFailure(reason) : true;
}

void ZentraManager::OnAuthLost() {
    signInEnded = true;
    std::lock_guard lock(delegateMutex_);
    ZentraDelegate* delegate = getDelegate();
    shutdownRequested = delegate != nullptr ? delegate->onAuthLost() : true;
}

// lobbyListPending is cleared only after the delegate has heard the result, so a new request made
// from inside onLobbyList is ignored.
void ZentraManager::OnLobbyList(uint32_t lobbyCount, bool ioFailure) {
    std::lock_guard lock(delegateMutex_);
    if (ZentraDelegate* delegate = getDelegate()) delegate->onLobbyList(lobbyCount, ioFailure);
    lobbyListPending = false;
}

void ZentraManager::OnLobbyCreated(const ZentraID& lobby, zentra::api::LobbyCreateResult result) {
    std::lock_guard lock(delegateMutex_);
    if (ZentraDelegate* delegate = getDelegate()) delegate->onLobbyCreated(lobby, result);
    // Cleared after the delegate has heard the result.
    createPending = false;
}

void ZentraManager::OnLobbyEntered(const ZentraID& lobby, zentra::api::LobbyEnterResult result) {
    // currentLobby is set before the delegate is told, and only on success, so the delegate
    // already sees the new lobby.
    if (result == zentra::api::LOBBY_ENTER_RESULT_SUCCESS) currentLobby = lobby;
    std::lock_guard lock(delegateMutex_);
    if (ZentraDelegate* delegate = getDelegate()) delegate->onLobbyEntered(lobby, result);
}

void ZentraManager::OnLobbyMemberStateChanged(const ZentraID& lobby, const ZentraID& member,
                                              zentra::api::LobbyMemberStateChange change) {
    std::lock_guard lock(delegateMutex_);
    if (ZentraDelegate* delegate = getDelegate())
        delegate->onLobbyMemberStateChanged(lobby, member, change);
}

void ZentraManager::OnLobbyMessageReceived(const ZentraID& lobby, const ZentraID& sender,
                                           uint32_t messageId, uint32_t messageLength) {
    // The length comes from a peer: checked before the buffer is made.
    if (messageLength > kMaxLobbyMessageLength) {
        emu::runtimeLog("ZentraManager: lobby message %u dropped: %u bytes (at most %u)", messageId,
                        messageLength, kMaxLobbyMessageLength);
        return;
    }
    // The extra byte keeps the text NUL-terminated when all messageLength bytes are written.
    // Example: a 16384-byte message gets a 16385-byte buffer.
    std::vector<char> message(static_cast<std::size_t>(messageLength) + 1, '\0');
    ZentraID from = sender;
    (void)seams_.library()->GetMatchmaking()->GetLobbyMessage(lobby, messageId, from,
                                                              message.data(), messageLength);
    std::lock_guard lock(delegateMutex_);
    if (ZentraDelegate* delegate = getDelegate())
        delegate->onLobbyMessageReceived(lobby, sender, messageId, messageLength);
}

// member.IsValid() chooses between the member's data and the lobby's own data. Every entry is read
// into the same two 2048-byte key and value buffers, which are reused at each index.
void ZentraManager::OnLobbyDataUpdated(const ZentraID& lobby, const ZentraID& member) {
    zentra::api::IMatchmaking* matchmaking = seams_.library()->GetMatchmaking();
    std::vector<char> key(kLobbyDataBufferSize), value(kLobbyDataBufferSize);
    if (member.IsValid()) {
        const uint32_t count = matchmaking->GetLobbyMemberDataCount(lobby, member);
        for (uint32_t i = 0; i < count; ++i)
            (void)matchmaking->GetLobbyMemberDataByIndex(lobby, member, i, key.data(),
                                                         kLobbyDataBufferSize, value.data(),
                                                         kLobbyDataBufferSize);
    } else {
        const uint32_t count = matchmaking->GetLobbyDataCount(lobby);
        for (uint32_t i = 0; i < count; ++i)
            (void)matchmaking->GetLobbyDataByIndex(lobby, i, key.data(), kLobbyDataBufferSize,
                                                   value.data(), kLobbyDataBufferSize);
    }
    std::lock_guard lock(delegateMutex_);
    if (ZentraDelegate* delegate = getDelegate()) delegate->onLobbyDataUpdated(lobby, member);
}

void ZentraManager::OnLobbyOwnerChanged(const ZentraID& lobby, const ZentraID& newOwner) {
    // ownId is read again from the library on every owner change, whichever member became the
    // owner.
    ownId = seams_.library()->GetUser()->GetZentraID();
    std::lock_guard lock(delegateMutex_);
    if (ZentraDelegate* delegate = getDelegate()) delegate->onLobbyOwnerChanged(lobby, newOwner);
}

// This is the same compare-exchange as in leaveLobby, so only a notification for the current lobby
// clears it; ioFailure is not passed on to the delegate.
void ZentraManager::OnLobbyLeft(const ZentraID& lobby, bool) {
    ZentraID expected = lobby;
    currentLobby.compare_exchange_strong(expected, ZentraID());
    std::lock_guard lock(delegateMutex_);
    if (ZentraDelegate* delegate = getDelegate()) delegate->onLobbyLeft(lobby);
}

}  // namespace online
