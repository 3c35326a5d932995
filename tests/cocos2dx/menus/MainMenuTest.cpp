// Main menu: what a first entry and a return from a game do, the sign-in
// (the sign-in command's own answers, the menu as the client's delegate,
// multiplayer disabled and skipped until signed in, the popup that says why
// online play is absent, once, cancel and back restoring the highlight, retry
// signing in again), the version text while V is held, and one select-mode
// screen for a double press of play.
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/common/menus/MainMenu.h"
#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/menus/ScreenRegistry.h"
#include "platform/cocos2d/CCFileUtils.h"
#include "platform/cocos2d/CCRenderer.h"
#include "tests/cocos2dx/menus/ScreenFixture.h"
#include "tests/support/runtime/TestOnline.h"

namespace {

using namespace cocos2d;
using namespace menus;
using MainMenu = TarvekDoravev_MainMenu;

class SelectModeStub : public TvkLayerBase {};

class MainMenuTest : public menutest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        MainMenu::signIn() = MainMenu::SignIn{};
        ZentraResults::instance().clear();
        ZentraDelegateSlot::instance() = ZentraDelegateSlot{
            [this] { return delegate_; }, [this](online::ZentraDelegate* d) { delegate_ = d; }};
        registerOfflineScreens();
        registerScreen<SelectModeStub>(kSceneSelectMode);
        MenuServices::instance().setGameMode = [this](int mode) { modes_.push_back(mode); };
    }
    void TearDown() override {
        view_->setKeyState(MainMenu::kVirtualKeyV, false);
        MainMenu::signIn() = MainMenu::SignIn{};
        ZentraResults::instance().clear();
        ScreenFixture::TearDown();
        ZentraDelegateSlot::instance() = ZentraDelegateSlot{};
        if (previousClient_) {
            emu::OnlineServices services;
            services.zentra = *previousClient_;
            emu::installOnlineServices(services);
        }
    }
    // Makes `client` the process-wide peer-library client for this test.
    void useClient(emu::ZentraManager& client) {
        if (!previousClient_) previousClient_ = emu::OnlineServices::instance().zentra;
        emu::OnlineServices services;
        services.zentra = &client;
        emu::installOnlineServices(services);
    }
    std::string popupText(MainMenu* menu) { return menu->popupText()->getString(); }
    MainMenu* open() {
        CCScene* scene = createSceneWithId(kSceneMainMenu);
        if (scene == nullptr) return nullptr;
        director_->runWithScene(scene);
        frame();
        frame();
        return running<MainMenu>();
    }
    // The names of the commands posted, in order.
    std::vector<std::string> drain() {
        std::vector<std::string> names;
        while (std::unique_ptr<emu::EmuCommand> command = queue_.pop()) {
            if (dynamic_cast<emu::EmulatorZentraLeaveCurrentLobbyCmd*>(command.get()))
                names.push_back("leave lobby");
            else if (dynamic_cast<ZentraSignInCmd*>(command.get()))
                names.push_back("sign in");
            else if (dynamic_cast<emu::EmulatorStartSinglePlayerCmd*>(command.get()))
                names.push_back("single player");
            else
                names.push_back("other");
        }
        return names;
    }
    void finishSignIn(bool success, const std::string& message) {
        ZentraResults::instance().reportSignIn(success, message);
        frame();
    }
    std::vector<int> modes_;
    // The client's delegate slot as the menu sets it.
    online::ZentraDelegate* delegate_ = nullptr;
    std::optional<emu::ZentraManager*> previousClient_;
};

std::string words(const char* key) {
    return shell::StringsLoader::instance().getString(key);
}

TEST_F(MainMenuTest, FirstEntryAndReturnFromAGame) {
    MainMenu* menu = open();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(drain(), (std::vector<std::string>{"leave lobby", "sign in"}));
    EXPECT_EQ(music_, std::vector<std::string>{"resources/sounds/tarvek_pemrik.mp3 loop"});
    EXPECT_EQ(menu->cursorEntry(0), MainMenu::kEntryPlay);

    music_.clear();
    store_.setBoolForKey("comeFromEmuScene", true);
    director_->replaceScene(createSceneWithId(kSceneMainMenu));
    frame();
    frame();
    ASSERT_NE(running<MainMenu>(), nullptr);
    EXPECT_TRUE(music_.empty()) << "the title music is not restarted after a game";
    EXPECT_TRUE(drain().empty()) << "no lobby left, no second sign-in";
}

TEST_F(MainMenuTest, SignInFailureSaysWhyOnceAndKeepsMultiplayerOff) {
    MainMenu* menu = open();
    ASSERT_NE(menu, nullptr);
    menu->onDown();
    ASSERT_EQ(menu->cursorEntry(0), MainMenu::kEntrySettings)
        << "not signed in yet: multiplayer is skipped";
    finishSignIn(false, kNoClientCredentials);
    ASSERT_TRUE(menu->popupShown());
    EXPECT_EQ(menu->cursorEntry(0), MainMenu::kEntryCancel);
    EXPECT_FALSE(menu->entry(MainMenu::kEntryPlay).menuItem->isEnabled());

    // Back closes the popup and puts the highlight back.
    menu->keyBackClicked();
    EXPECT_FALSE(menu->popupShown());
    EXPECT_EQ(menu->cursorEntry(0), MainMenu::kEntrySettings);
    EXPECT_FALSE(menu->entry(MainMenu::kEntryMultiplayer).menuItem->isEnabled());
    menu->onUp();
    EXPECT_EQ(menu->cursorEntry(0), MainMenu::kEntryPlay) << "multiplayer is skipped";

    // The next visits (after a game, settings, the leaderboard) do not say it
    // again; multiplayer stays off.
    for (int visit = 0; visit < 2; ++visit) {
        director_->replaceScene(createSceneWithId(kSceneMainMenu));
        frame();
        frame();
        MainMenu* again = running<MainMenu>();
        ASSERT_NE(again, nullptr);
        EXPECT_FALSE(again->popupShown()) << "visit " << visit;
        EXPECT_FALSE(again->onlineAvailable());
        again->multiplayer();
        EXPECT_TRUE(modes_.empty());
    }
}

// The answer may come while the menu still fades in (game select pushes it
// with a fade): the popup is shown once the menu is there, not lost.
TEST_F(MainMenuTest, AnswerDuringTheEnteringFadeIsShownOnceTheMenuIsThere) {
    director_->runWithScene(CCScene::create());
    frame();
    ASSERT_TRUE(pushSceneWithId(kSceneMainMenu, 0.1f));
    ZentraResults::instance().reportSignIn(false, kNoClientCredentials);
    advance(1.0);
    MainMenu* menu = running<MainMenu>();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->popupShown());
    EXPECT_EQ(menu->cursorEntry(0), MainMenu::kEntryCancel);
}

// The longest reasons (the settings to set and the file's whole path) wrap
// inside the frame and stay above the buttons, in any window.
TEST_F(MainMenuTest, LongReasonWrapsInsideTheFrameAboveTheButtons) {
    for (const auto& [width, height] : {std::pair{1024, 768}, std::pair{800, 600}}) {
        SCOPED_TRACE(width);
        view_->setFrameSize(static_cast<float>(width), static_cast<float>(height));
        director_->updateWinSizeFromView();
        MainMenu* menu = open();
        ASSERT_NE(menu, nullptr);
        ZentraResults::instance().reportSignIn(
            false, kPeerLibraryRefused,
            "ZentraInvalidArgumentError: " + std::string(300, 'x') + " end of the error");
        frame();
        ASSERT_TRUE(menu->popupShown());
        const CCRect text = menu->popupText()->boundingBox();
        const CCRect frameBox = menu->popupFrame()->boundingBox();
        EXPECT_GE(text.getMinX(), frameBox.getMinX());
        EXPECT_LE(text.getMaxX(), frameBox.getMaxX());
        EXPECT_LE(text.getMaxY(), frameBox.getMaxY());
        for (int entry : {MainMenu::kEntryRetry, MainMenu::kEntryCancel})
            EXPECT_GE(text.getMinY(), menu->entry(entry).menuItem->boundingBox().getMaxY())
                << "the text runs over a button";
        menu->cancel();
        MainMenu::signIn() = MainMenu::SignIn{};
    }
}

// The popup's text names the reason in the string table's words.
struct ReasonCase {
    const char* name;
    const char* message;
    const char* detail;
    std::vector<std::string> keys;   // the words of each key appear in the text
    std::vector<std::string> texts;  // and so does each of these
};

void PrintTo(const ReasonCase& c, std::ostream* os) {
    *os << c.name;
}

class SignInReasons : public MainMenuTest, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(SignInReasons, AreSaidInWords) {
    MainMenu* menu = open();
    ASSERT_NE(menu, nullptr);
    ZentraResults::instance().reportSignIn(false, GetParam().message, GetParam().detail);
    frame();
    ASSERT_TRUE(menu->popupShown());
    const std::string shown = popupText(menu);
    std::vector<std::string> parts = GetParam().texts;
    for (const std::string& key : GetParam().keys) {
        parts.push_back(shell::StringsLoader::instance().getString(key));
        EXPECT_NE(parts.back(), key) << "the string table has no words for " << key;
    }
    for (const std::string& part : parts)
        EXPECT_NE(shown.find(part), std::string::npos)
            << "\"" << part << "\" in \"" << shown << "\"";
}

TEST_F(MainMenuTest, MissingCredentialsNameTheFileWhereTheyAreRead) {
    MainMenu* menu = open();
    ASSERT_NE(menu, nullptr);
    finishSignIn(false, kNoClientCredentials);
    EXPECT_NE(popupText(menu).find(cocos2d::CCFileUtils::sharedFileUtils()->getWritablePath() +
                                   kClientCredentialsFile),
              std::string::npos)
        << popupText(menu);
}

// The path of the credentials file, longer than a line of the popup, is
// shown broken after its '/' only: no line of the popup ends inside a word
// (every break falls on a space or a line break of the text), and the path
// reads whole once those breaks are joined.
TEST_F(MainMenuTest, ALongCredentialsPathBreaksOnlyBetweenItsFolders) {
    const std::filesystem::path folder =
        temp_ / "a_folder_with_a_rather_long_name_for_the_settings_of_the_game" /
        "and_another_one_that_makes_the_path_of_the_file_longer_than_a_line" /
        "and_a_third_one_so_that_it_takes_more_than_one_line_at_any_size";
    std::filesystem::create_directories(folder);
    CCFileUtils::setSharedFileUtils(new cocos2d::test::TempFileUtils(folder.string() + "/"));
    CCFileUtils::sharedFileUtils()->setSearchPaths(
        {menutest::resourceFolder() + "/resources/", menutest::resourceFolder() + "/"});
    const std::string path = folder.string() + "/" + kClientCredentialsFile;
    MainMenu* menu = open();
    ASSERT_NE(menu, nullptr);
    finishSignIn(false, kNoClientCredentials);
    ASSERT_TRUE(menu->popupShown());
    CCLabelTTF* label = menu->popupText();
    const std::u32string text = ccUtf8ToUtf32(label->getString());
    const float scale = director_->getContentScaleFactor();
    float advance = CCHeadlessRenderer::characterAdvance(label->getFontSize() * scale);
    const std::vector<std::u32string> lines = ccLayoutTextLines(
        text, label->getDimensions().width * scale,
        [](char32_t, void* each) { return *static_cast<float*>(each); }, &advance);
    ASSERT_GT(path.size() * advance, label->getDimensions().width * scale)
        << "the path is longer than a line";
    std::size_t at = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(text.compare(at, lines[i].size(), lines[i]), 0) << "line " << i;
        at += lines[i].size();
        if (i + 1 < lines.size()) {
            ASSERT_LT(at, text.size());
            EXPECT_TRUE(text[at] == U' ' || text[at] == U'\n')
                << "line " << i << " ends inside a word: " << label->getString();
            ++at;
        }
    }
    std::string joined = label->getString();
    for (std::size_t cut = joined.find("/\n"); cut != std::string::npos;
         cut = joined.find("/\n", cut))
        joined.erase(cut + 1, 1);
    EXPECT_NE(joined.find(path), std::string::npos) << label->getString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignInReasons,
    ::testing::Values(ReasonCase{"NoClientCredentials",
                                 kNoClientCredentials,
                                 "",
                                 {"online_no_credentials"},
                                 {"TD_ZENTRA_CLIENT_ID", "TD_ZENTRA_CLIENT_SECRET",
                                  "zentra_client.cfg"}},
                      ReasonCase{"LibraryRefused",
                                 kPeerLibraryRefused,
                                 "ZentraInvalidArgumentError: bad client secret",
                                 {"online_not_available"},
                                 {"bad client secret"}},
                      ReasonCase{"CredentialsRefused",
                                 kSignInRefused,
                                 "login_failed_credentials",
                                 {"login_failed", "login_failed_credentials"},
                                 {}},
                      ReasonCase{"ServiceUnreachable",
                                 kSignInRefused,
                                 "login_failed_connection",
                                 {"login_failed", "login_failed_connection"},
                                 {}},
                      ReasonCase{"Lost", kSignInLost, "", {"login_failed", "login_lost"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainMenuTest, RetrySignsInAgainAndSuccessEnablesMultiplayer) {
    MainMenu* menu = open();
    ASSERT_NE(menu, nullptr);
    drain();
    finishSignIn(false, "ticket refused");
    ASSERT_TRUE(menu->popupShown());
    menu->onLeft();
    ASSERT_EQ(menu->cursorEntry(0), MainMenu::kEntryRetry);
    menu->onValidate();
    advance(0.2);
    EXPECT_FALSE(menu->popupShown());
    EXPECT_EQ(menu->cursorEntry(0), MainMenu::kEntryPlay) << "the highlight before the popup";
    EXPECT_EQ(drain(), std::vector<std::string>{"sign in"});
    finishSignIn(true, "");
    EXPECT_TRUE(menu->onlineAvailable());
    EXPECT_TRUE(menu->entry(MainMenu::kEntryMultiplayer).menuItem->isEnabled());
    menu->onDown();
    EXPECT_EQ(menu->cursorEntry(0), MainMenu::kEntryMultiplayer);

    // Signed in: retry asks for nothing more.
    menu->retry();
    EXPECT_TRUE(drain().empty());
}

TEST_F(MainMenuTest, VersionTextWhileVIsHeld) {
    ScreenHooks::instance().versionText = "1.2.3";
    MainMenu* menu = open();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->versionLabel(), nullptr);
    EXPECT_FALSE(menu->versionLabel()->isVisible());
    view_->setKeyState(MainMenu::kVirtualKeyV, true);
    frame();
    EXPECT_TRUE(menu->versionLabel()->isVisible());
    EXPECT_EQ(std::string(menu->versionLabel()->getString()), "1.2.3");
    view_->setKeyState(MainMenu::kVirtualKeyV, false);
    frame();
    EXPECT_FALSE(menu->versionLabel()->isVisible());
}

TEST_F(MainMenuTest, PlayTwicePushesOneSelectMode) {
    MainMenu* menu = open();
    ASSERT_NE(menu, nullptr);
    drain();
    menu->play();
    menu->play();
    EXPECT_EQ(drain(), std::vector<std::string>{"single player"});
    EXPECT_EQ(modes_, std::vector<int>{6});
    EXPECT_FALSE(store_.getBoolForKey("isMultiplayer", true));
    advance(1);
    EXPECT_NE(running<SelectModeStub>(), nullptr);
    director_->popScene();
    frame();
    frame();
    EXPECT_NE(running<MainMenu>(), nullptr) << "one select-mode screen above the menu";
}

// The sign-in command on the emulator thread says at once only what it
// knows; an initialised library's answer comes later, through the delegate.
// The client here records init and new sign-ins.
class SignInClient : public emu::test::FakeZentraManager {
public:
    bool init(const char* id, const char* secret) override {
        ++inits;
        if (refuse) {
            reportCommandFailure("init", "ZentraInvalidArgumentError: bad client secret");
            return false;
        }
        return FakeZentraManager::init(id, secret);
    }
    void requestAppTicket() override {
        ++signIns;
        signInEnded = false;
    }
    bool refuse = false;
    int inits = 0;
    int signIns = 0;
};

struct CommandCase {
    const char* name;
    ClientCredentials credentials;
    bool libraryPresent;
    std::function<void(SignInClient&)> before;
    // The result told at once (none when the sign-in's answer is awaited).
    std::optional<bool> success;
    std::string message;
    std::string detail;
    int inits, signIns;
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class SignInCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SignInCommand, SaysWhatItKnowsAtOnce) {
    const CommandCase& c = GetParam();
    SignInClient client;
    emu::OfflineZentraManager noLibrary;
    if (c.before) c.before(client);
    emu::OnlineServices online;
    online.zentra = c.libraryPresent ? static_cast<emu::ZentraManager*>(&client) : &noLibrary;
    emu::EmuCommandQueue commands;
    emu::EmuEventQueue events;
    emu::EmulatorHost host(emu::EmulatorHost::Options{&commands, &events, &online, false});
    ZentraResults::instance().clear();
    ZentraSignInCmd(c.credentials).execute(host);
    bool success = false;
    std::string message, detail;
    const bool told = ZentraResults::instance().takeSignInResult(success, message, detail);
    ASSERT_EQ(told, c.success.has_value()) << message;
    if (told) {
        EXPECT_EQ(success, *c.success);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(detail, c.detail);
    }
    EXPECT_EQ(client.inits, c.inits);
    EXPECT_EQ(client.signIns, c.signIns);
}

const ClientCredentials kCredentials{"12345678901234567", "ab12"};

INSTANTIATE_TEST_SUITE_P(
    Table, SignInCommand,
    ::testing::Values(
        CommandCase{"InitialisedAwaitsTheAnswer", kCredentials, true, nullptr, std::nullopt, "", "",
                    1, 0},
        CommandCase{"NoSecret",
                    {"12345678901234567", ""},
                    true,
                    nullptr,
                    false,
                    kNoClientCredentials,
                    "",
                    0,
                    0},
        CommandCase{
            "NoCredentialsAndNoLibrary", {}, false, nullptr, false, kNoClientCredentials, "", 0, 0},
        CommandCase{"NoLibrary", kCredentials, false, nullptr, false, kPeerLibraryNotAvailable,
                    "the online library could not be started in this run", 0, 0},
        CommandCase{"LibraryRefuses", kCredentials, true, [](SignInClient& c) { c.refuse = true; },
                    false, kPeerLibraryRefused, "ZentraInvalidArgumentError: bad client secret", 1,
                    0},
        CommandCase{"AlreadySignedIn", kCredentials, true,
                    [](SignInClient& c) {
                        c.initialised = true;
                        c.ownId = zentra::api::ZentraID::FromRealId(2, 5);
                    },
                    true, "", "", 0, 0},
        CommandCase{"SignInUnderWay", kCredentials, true,
                    [](SignInClient& c) { c.initialised = true; }, std::nullopt, "", "", 0, 0},
        CommandCase{"EndedOnAKeptLibrary", kCredentials, true,
                    [](SignInClient& c) {
                        c.initialised = true;
                        c.signInEnded = true;
                    },
                    std::nullopt, "", "", 0, 1},
        CommandCase{"LostOnAKeptLibrary", kCredentials, true,
                    [](SignInClient& c) {
                        c.initialised = true;
                        c.ownId = zentra::api::ZentraID::FromRealId(2, 5);
                        c.signInEnded = true;
                    },
                    std::nullopt, "", "", 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The menu is the client's delegate while shown: the sign-in's answers,
// heard on the emulator thread, reach the screen in its next frame; a
// failure keeps the library (the answer is false) and retry asks again.
TEST_F(MainMenuTest, IsTheDelegateWhileShownAndHearsTheSignIn) {
    SignInClient client;
    useClient(client);
    MainMenu* menu = open();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(delegate_, menu);
    drain();
    client.initialised = true;
    client.signInEnded = true;
    EXPECT_FALSE(
        delegate_->onAuthFailure(zentra::api::IAuthListener::FAILURE_REASON_INVALID_CREDENTIALS))
        << "the library is kept for retry";
    EXPECT_FALSE(menu->popupShown()) << "the answer waits for the main thread";
    frame();
    ASSERT_TRUE(menu->popupShown());
    EXPECT_EQ(popupText(menu), words("login_failed") + " " + words("login_failed_credentials"));
    menu->retry();
    EXPECT_EQ(drain(), std::vector<std::string>{"sign in"});

    client.signInEnded = false;
    client.ownId = zentra::api::ZentraID::FromRealId(2, 5);
    delegate_->onAuthSuccess();
    frame();
    EXPECT_TRUE(menu->onlineAvailable());
    EXPECT_TRUE(menu->entry(MainMenu::kEntryMultiplayer).menuItem->isEnabled());

    // Lost later: said, and the library kept.
    EXPECT_FALSE(delegate_->onAuthLost());
    frame();
    EXPECT_TRUE(menu->popupShown());
    EXPECT_EQ(popupText(menu), words("login_failed") + " " + words("login_lost"));
    EXPECT_FALSE(menu->onlineAvailable());

    // Leaving for another screen gives the slot up.
    menu->cancel();
    menu->play();
    EXPECT_EQ(delegate_, nullptr);
}

// What ended while another screen was shown (no delegate heard it) is read
// from the client when the menu comes back, and said once.
TEST_F(MainMenuTest, SignInThatEndedWhileAwayIsSaidOnReturn) {
    SignInClient client;
    useClient(client);
    client.initialised = true;
    client.ownId = zentra::api::ZentraID::FromRealId(2, 5);
    MainMenu* menu = open();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->onlineAvailable()) << "signed in before the menu was shown";
    menu->settings();
    EXPECT_EQ(delegate_, nullptr);
    client.signInEnded = true;  // lost while away
    director_->replaceScene(createSceneWithId(kSceneMainMenu));
    frame();
    frame();
    MainMenu* again = running<MainMenu>();
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->onlineAvailable());
    ASSERT_TRUE(again->popupShown());
    EXPECT_EQ(popupText(again), words("login_failed") + " " + words("login_lost"));
}

}  // namespace

// The popup's frame, text and buttons sit in the full-screen backdrop's
// coordinates, like the screen's own items in its background's: with a
// window whose size differs from the art's, they land where the design
// places them on the scaled background.
TEST_F(MainMenuTest, PopupSitsOnTheScaledBackdropAtItsDesignPlaces) {
    view_->setFrameSize(800, 600);
    director_->updateWinSizeFromView();
    MainMenu* menu = open();
    ASSERT_NE(menu, nullptr);
    finishSignIn(false, kSignInLost);  // one line: the text keeps its place
    ASSERT_TRUE(menu->popupShown());
    // The screen's items are in a menu on the screen's background.
    CCNode* screenMenu = menu->entry(MainMenu::kEntryPlay).menuItem->getParent();
    ASSERT_NE(screenMenu, nullptr);
    CCNode* background = screenMenu->getParent();
    ASSERT_NE(background, nullptr);
    ASSERT_NE(background->getScaleX(), 1.0f) << "the art is scaled to the window";

    auto world = [](CCNode* node) {
        return node->getParent()->convertToWorldSpace(node->getPosition());
    };
    struct Case {
        CCNode* node;
        float x, row;
    };
    const Case cases[] = {
        {menu->popupText(), 512, 336},
        {menu->entry(MainMenu::kEntryRetry).menuItem, 335, 383},
        {menu->entry(MainMenu::kEntryCancel).menuItem, 672, 383},
    };
    for (const Case& c : cases) {
        const CCPoint expected =
            background->convertToWorldSpace(menu->designPoint(c.x, 768 - c.row));
        const CCPoint got = world(c.node);
        EXPECT_NEAR(got.x, expected.x, 0.5) << c.x << "," << c.row;
        EXPECT_NEAR(got.y, expected.y, 0.5) << c.x << "," << c.row;
    }
    EXPECT_NEAR(world(menu->popupText()).x, 400, 0.5) << "the centre of the 800-wide window";
}
