// The game's client of the peer library with the real library against the
// loopback services, its screens on the headless engine: a refused sign-in
// (the desktop service's token or the store's ticket) shows "login_failed"
// with its reason and keeps the library, and retry signs in on it; a sign-in
// lost while the lobby browser is shown is said there; services that stop
// while the party room waits for its lobby give a message, not an endless
// wait.
//
// The services run in a process of their own (td-signin-services; the
// library and the services each carry the wire schemas), steered through its
// standard input. The library reads their addresses once per process, so
// they are started once for the process; the case that stops them runs last
// (ctest runs each case in a process of its own).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/EmulatorThread.h"
#include "cocos2dx/common/menus/MainMenu.h"
#include "cocos2dx/common/menus/MenuServices.h"
#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/menus/ScreenRegistry.h"
#include "cocos2dx/common/menus/online/OnlineScreens.h"
#include "cocos2dx/common/shell/StringsLoader.h"
#include "online/zentra/ZentraManager.h"
#include "platform/steam/SteamStandin.h"
#include "tests/cocos2dx/menus/ScreenFixture.h"

namespace {

using namespace menus;
using MainMenu = TarvekDoravev_MainMenu;

// The services' process: started with an environment file, steered by
// lines on its standard input, each answered "ok <line>".
class ServicesProcess {
public:
    ServicesProcess() {
        folder_ = std::filesystem::temp_directory_path() /
                  ("td_signin_services_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        const std::string envFile = (folder_ / "services.env").string();
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(in[1]);
            ::close(out[0]);
            ::execl(TD_SIGNIN_SERVICES, TD_SIGNIN_SERVICES, envFile.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        ::signal(SIGPIPE, SIG_IGN);
        if (readLine(30) != "ready") return;
        std::ifstream env(envFile);
        for (std::string line; std::getline(env, line);) {
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos)
                ::setenv(line.substr(0, equals).c_str(), line.substr(equals + 1).c_str(), 1);
        }
        ready_ = true;
    }
    ~ServicesProcess() {
        if (toChild_ >= 0) ::close(toChild_);  // the end of its input ends it
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        if (fromChild_ >= 0) ::close(fromChild_);
        std::filesystem::remove_all(folder_);
    }
    bool ready() const { return ready_; }
    // Sends one command and waits for its answer.
    bool send(const std::string& command) {
        const std::string line = command + "\n";
        if (!ready_ ||
            ::write(toChild_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return false;
        return readLine(30) == "ok " + command;
    }

private:
    // The next line of the process's output (empty after `seconds`).
    std::string readLine(int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (true) {
            const std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd p{fromChild_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[256];
            const ssize_t got = ::read(fromChild_, chunk, sizeof chunk);
            if (got <= 0) return {};
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string buffer_;
    bool ready_ = false;
};

ServicesProcess& services() {
    static ServicesProcess process;
    return process;
}
// Set once a case has stopped the services of this process.
bool servicesStopped = false;

std::string words(const char* key) {
    return shell::StringsLoader::instance().getString(key);
}

class SignInServicesTest : public menutest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        if (servicesStopped) GTEST_SKIP() << "the services were stopped by an earlier case";
        ASSERT_TRUE(services().ready()) << "td-signin-services did not start";
        ASSERT_TRUE(services().send("tokens normal"));
        ASSERT_TRUE(services().send("ticket -"));
        MainMenu::signIn() = MainMenu::SignIn{};
        ZentraResults::instance().clear();
        online_.zentra = &manager_;
        host_ = std::make_unique<emu::EmulatorHost>(
            emu::EmulatorHost::Options{&hostCommands_, &events_, &online_, false});
        previous_ = emu::OnlineServices::instance().zentra;
        installClient(&manager_);
        ScreenHooks::instance().clientCredentials = [] {
            return ClientCredentials{std::getenv("TD_LOOPBACK_CLIENT_ID"),
                                     std::getenv("TD_LOOPBACK_CLIENT_SECRET")};
        };
        registerOfflineScreens();
        registerOnlineScreens();
        setOnlineLinkFactory([this] {
            OnlineLink link;
            link.manager = &manager_;
            link.matchmaking = [this]() -> zentra::api::IMatchmaking* {
                zentra::api::IZentra* library = manager_.libraryIfInitialised();
                return library != nullptr ? library->GetMatchmaking() : nullptr;
            };
            link.userName = [this] { return manager_.userName(); };
            link.setDelegate = [this](online::ZentraDelegate* d) { manager_.setDelegate(d); };
            link.delegate = [this] { return manager_.getDelegate(); };
            link.post = [](std::unique_ptr<emu::EmuCommand> command) {
                MenuServices::instance().post(std::move(command));
            };
            return link;
        });
    }

    void TearDown() override {
        // The screens go first (they clear the delegate as they leave).
        ScreenFixture::TearDown();
        if (host_ != nullptr) {
            manager_.setDelegate(nullptr);
            manager_.shutdown();
            setOnlineLinkFactory(nullptr);
            ZentraDelegateSlot::instance() = ZentraDelegateSlot{};
            installClient(previous_);
            host_.reset();
        }
        if (storeFolder_.has_value()) {
            SteamAPI_Shutdown();
            steamstub::setStoreFolder("");
            std::filesystem::remove_all(*storeFolder_);
        }
    }

    static void installClient(emu::ZentraManager* client) {
        emu::OnlineServices online;
        online.zentra = client;
        emu::installOnlineServices(online);
    }
    // The store's ticket secret as the services' command writes it.
    static std::string hex(const std::vector<uint8_t>& bytes) {
        std::string out;
        char digits[3];
        for (uint8_t b : bytes) {
            std::snprintf(digits, sizeof digits, "%02x", b);
            out += digits;
        }
        return out;
    }

    // The store stand-in running for a user of its own; its ticket secret.
    std::vector<uint8_t> startStore() {
        storeFolder_ = (std::filesystem::temp_directory_path() /
                        ("td_signin_store_" + std::to_string(::getpid())))
                           .string();
        std::filesystem::remove_all(*storeFolder_);
        std::filesystem::create_directories(*storeFolder_);
        steamstub::setStoreFolder(*storeFolder_);
        EXPECT_TRUE(SteamAPI_Init());
        EXPECT_TRUE(steamstub::setUser(76561197960287930ull, "Tarvek Fan"));
        return steamstub::ticketSecret(*storeFolder_);
    }

    // One pass of the emulator thread: the menus' commands, the commands the
    // client posted (the store's ticket answer), then the library's pass.
    void emulatorPass() {
        while (std::unique_ptr<emu::EmuCommand> command = queue_.pop()) command->execute(*host_);
        std::vector<std::unique_ptr<emu::EmuCommand>> now;
        now.swap(posted_);
        for (auto& command : now) command->execute(*host_);
        emu::servicePeerLibrary(*host_);
    }
    // Main-thread frames and emulator passes until `done` holds, while the
    // loopback traffic runs (at most `seconds` of wall time).
    bool pumpUntil(const std::function<bool()>& done, double seconds = 30) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            SteamAPI_RunCallbacks();
            emulatorPass();
            frame(0.02);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    MainMenu* openMainMenu() {
        director_->runWithScene(createSceneWithId(kSceneMainMenu));
        frame();
        frame();
        return running<MainMenu>();
    }
    std::string popupText(MainMenu* menu) { return menu->popupText()->getString(); }

    std::vector<std::unique_ptr<emu::EmuCommand>> posted_;
    online::ZentraManager manager_{
        online::ZentraManager::Seams{[] { return zentra::api::ZentraFactory::GetInstance(); },
                                     [] { zentra::api::ZentraFactory::Reset(); },
                                     [this](std::unique_ptr<emu::EmuCommand> command) {
                                         posted_.push_back(std::move(command));
                                     }}};
    emu::OnlineServices online_;
    emu::EmuCommandQueue hostCommands_;
    emu::EmuEventQueue events_;
    std::unique_ptr<emu::EmulatorHost> host_;
    emu::ZentraManager* previous_ = nullptr;
    std::optional<std::string> storeFolder_;
};

// --- A refused sign-in ---------------------------------------------------------

// With the store, its ticket signs in; without it, the desktop service. The
// refusal is then mended and retry signs in on the same library. (Plain
// cases, not a parameterised table: the case that stops the services must
// run after them.)
class RefusedSignIn : public SignInServicesTest {
protected:
    void refuseThenRetry(bool store);
};

void RefusedSignIn::refuseThenRetry(bool store) {
    std::vector<uint8_t> storeSecret;
    if (store) {
        storeSecret = startStore();
        ASSERT_TRUE(services().send("ticket 01020304"));  // another store's tickets
    } else {
        ASSERT_TRUE(services().send("tokens refuse"));
    }
    MainMenu* menu = openMainMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return menu->popupShown() || menu->onlineAvailable(); }));
    ASSERT_TRUE(menu->popupShown()) << "a refused sign-in was taken for a success";
    EXPECT_FALSE(menu->onlineAvailable());
    EXPECT_FALSE(menu->entry(MainMenu::kEntryMultiplayer).menuItem->isEnabled());
    EXPECT_EQ(popupText(menu), words("login_failed") + " " + words("login_failed_credentials"));
    // The library is kept: several passes later it is still initialised.
    zentra::api::IZentra* library = manager_.libraryIfInitialised();
    for (int i = 0; i < 5; ++i) emulatorPass();
    EXPECT_TRUE(manager_.initialised);
    EXPECT_FALSE(manager_.shutdownRequested);
    EXPECT_EQ(manager_.libraryIfInitialised(), library);

    // The refusal is mended; retry signs in on the same library.
    ASSERT_TRUE(
        services().send(store ? "ticket " + hex(storeSecret) : std::string("tokens normal")));
    menu->cancel();
    menu->retry();
    ASSERT_TRUE(pumpUntil([&] { return menu->onlineAvailable() || menu->popupShown(); }));
    EXPECT_TRUE(menu->onlineAvailable()) << popupText(menu);
    EXPECT_TRUE(menu->entry(MainMenu::kEntryMultiplayer).menuItem->isEnabled());
    EXPECT_NE(manager_.ownId.load(), zentra::api::ZentraID());
    EXPECT_EQ(manager_.libraryIfInitialised(), library) << "no second library";
}

TEST_F(RefusedSignIn, DesktopServiceTokenSaysLoginFailedKeepsTheLibraryAndRetrySignsIn) {
    refuseThenRetry(false);
}

TEST_F(RefusedSignIn, StoreTicketSaysLoginFailedKeepsTheLibraryAndRetrySignsIn) {
    refuseThenRetry(true);
}

// --- Lost while browsing ---------------------------------------------------------

// The first token is one that the lobby service does not know: the browser's
// list request is refused, the library refreshes the token, the refresh is
// refused too, and the sign-in is lost.
TEST_F(SignInServicesTest, SignInLostWhileBrowsingIsSaid) {
    ASSERT_TRUE(services().send("tokens stranger"));
    MainMenu* menu = openMainMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return menu->onlineAvailable() || menu->popupShown(); }));
    ASSERT_TRUE(menu->onlineAvailable()) << popupText(menu);

    ASSERT_TRUE(pushSceneWithId(kSceneMultiplayerLobby, 0));
    frame();
    frame();
    auto* browser = running<TarvekDoravev_MultiplayerLobby>();
    ASSERT_NE(browser, nullptr);
    const std::string lost = words("login_failed") + " " + words("login_lost");
    ASSERT_TRUE(pumpUntil([&] {
        return browser->popupShown() && browser->messageBox().message->getString() == lost;
    })) << (browser->popupShown() ? browser->messageBox().message->getString() : "no message");
    // OK: the player is back on the list and can go back.
    browser->onMessageOk();
    EXPECT_FALSE(browser->popupShown());
    browser->onBack();
    advance(0.5);
    EXPECT_EQ(running<MainMenu>(), menu);
}

// --- Services gone while the party room waits ---------------------------------

// Declared last: each stops the services of this process. The party room
// waits for its lobby's creation, or with its lobby for a guest.
class ServicesStopped : public SignInServicesTest {
protected:
    void stopWhileThePartyRoomWaits(bool lobbyCreated);
};

void ServicesStopped::stopWhileThePartyRoomWaits(bool lobbyCreated) {
    MainMenu* menu = openMainMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return menu->onlineAvailable() || menu->popupShown(); }));
    ASSERT_TRUE(menu->onlineAvailable()) << popupText(menu);

    ASSERT_TRUE(pushScene(ScreenHooks::instance().createMultiplayerParty(), 0));
    frame();
    frame();
    auto* room = running<TarvekDoravev_MultiplayerParty>();
    ASSERT_NE(room, nullptr);
    ASSERT_EQ(room->statusText(), words("creating_lobby"));
    if (lobbyCreated) {
        ASSERT_TRUE(pumpUntil([&] { return room->startButton()->isVisible(); }))
            << room->statusText();
        ASSERT_FALSE(room->popupShown());
    }
    // Otherwise the creation is posted but not run yet: the services go first.
    ASSERT_TRUE(services().send("stop"));
    servicesStopped = true;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil([&] { return room->popupShown(); }, 60))
        << "the party room still says: " << room->statusText();
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string message = room->messageBox().message->getString();
    EXPECT_EQ(
        message.rfind(words(lobbyCreated ? "lobby_connection_lost" : "lobby_error_create"), 0), 0u)
        << message;
    EXPECT_LT(waited, 30.0);
    room->onMessageOk();
    advance(0.5);
    EXPECT_EQ(running<MainMenu>(), menu);
}

TEST_F(ServicesStopped, WhileThePartyRoomWaitsForItsLobbyGiveAMessage) {
    stopWhileThePartyRoomWaits(false);
}

TEST_F(ServicesStopped, WhileThePartyRoomWaitsForAGuestGiveAMessage) {
    stopWhileThePartyRoomWaits(true);
}

}  // namespace
