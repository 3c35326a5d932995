#include "cocos2dx/TarvekDoravev/MainRoutine.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <vector>

#include <SDL.h>
#include <unistd.h>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmulatorAudio.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/RuntimeLog.h"
#include "cocos2dx/TarvekDoravev/AppDelegate.h"
#include "cocos2dx/TarvekDoravev/CrashHandler.h"
#include "cocos2dx/TarvekDoravev/OnlineClient.h"
#include "cocos2dx/TarvekDoravev/StartChecks.h"
#include "cocos2dx/TarvekDoravev/StartOptions.h"
#include "cocos2dx/TarvekDoravev/StoreSession.h"
#include "cocos2dx/TarvekDoravev/TestScript.h"
#include "cocos2dx/common/shell/AudioPlayer.h"
#include "cocos2dx/common/shell/BriskoFileUtilsWin32.h"
#include "cocos2dx/common/shell/EmulatorAudioBridge.h"
#include "cocos2dx/common/shell/GameConfig.h"
#include "cocos2dx/common/shell/GameLog.h"
#include "cocos2dx/common/shell/SettingsMigration.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "cocos2dx/common/shell/UserDefaultFile.h"
#include "cocos2dx/common/shell/WritableFolder.h"
#include "online/netplay/NetplayHost.h"
#include "platform/cocos2d/cocos2d.h"
#include "platform/files/AtomicFile.h"

namespace app {

using namespace cocos2d;

namespace {

std::terminate_handler previousTerminate = nullptr;

void onTerminate() {
    std::fputs("Exception inattendue.\n", stderr);
    if (previousTerminate != nullptr) previousTerminate();
    std::abort();
}

// The engine's file utilities with the game's writable folder.
class GameFileUtils : public CCFileUtils {
public:
    GameFileUtils() { init(); }
    std::string getWritablePath() override { return emu::writableDirectory(); }
};

std::filesystem::path executableFolder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

// The sizes of the primary display's modes (empty when they cannot be read).
std::vector<shell::StartResolution> displayModes() {
    std::vector<shell::StartResolution> modes;
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(0, i, &mode) == 0) modes.push_back({mode.w, mode.h});
    }
    return modes;
}

}  // namespace

bool enterResourceRoot(const std::string& dataDirectory, std::string& error) {
    // Resolved once, against the folder the game was started in: after the
    // move below a relative name would point somewhere else.
    std::error_code ec;
    const std::filesystem::path root =
        dataDirectory.empty() ? executableFolder()
                              : std::filesystem::absolute(dataDirectory, ec).lexically_normal();
    if (!ec) std::filesystem::current_path(root, ec);
    if (ec) {
        error = "cannot use the folder " + root.string() + ": " + ec.message();
        return false;
    }
    CCFileUtils::setSharedFileUtils(new GameFileUtils());
    emu::initResourcePath();
    // The game's own file utilities name the string tables and controller
    // files from the resource folder, where the engine's search path points.
    shell::BriskoFileUtilsWin32* files = shell::BriskoFileUtilsWin32::sharedFileUtils();
    files->setRootPath((root / "resources").string() + "/");
    files->setArchivePath((root / shell::kResourceArchivePath).string());
    files->clearNotInArchive();
    return true;
}

int removeStaleTemporaryFiles(const StartOptions& options) {
    int removed = atomicfile::removeStaleTemporaries(emu::writableDirectory());
    if (!options.screenshot.empty()) {
        const std::filesystem::path folder =
            std::filesystem::path(options.screenshot).parent_path();
        removed += atomicfile::removeStaleTemporaries(folder.empty() ? "." : folder.string(), 0);
    }
    return removed;
}

int mainRoutine(int argc, char** argv) {
    std::string error;
    const std::optional<StartOptions> parsed = parseStartOptions(argc, argv, error);
    if (!parsed) {
        std::fprintf(stderr, "TarvekDoravev: %s\n%s", error.c_str(), startOptionsUsage());
        return 2;
    }
    StartOptions options = *parsed;
    if (options.help) {
        std::fputs(startOptionsUsage(), stdout);
        std::fflush(stdout);
        return 0;
    }
    // Paths given on the command line name files from the folder the game was
    // started in, which the main routine leaves below.
    std::error_code startFolderError;
    const std::filesystem::path startFolder = std::filesystem::current_path(startFolderError);
    if (!startFolderError) resolveStartPaths(options, startFolder);
    std::vector<ScriptStep> script;
    if (!options.script.empty()) {
        std::optional<std::vector<ScriptStep>> steps = loadTestScript(options.script, error);
        if (!steps) {
            std::fprintf(stderr, "TarvekDoravev: %s\n", error.c_str());
            return 2;
        }
        script = std::move(*steps);
        if (!startFolderError) resolveScriptPaths(script, startFolder);
    }

    // 1. Crash report into the writable folder.
    installCrashHandler(emu::writablePath("crash.txt"), options.testCrash);
    // The writable folder: one message when it cannot be made or written;
    // the files that would go there are then not mentioned one by one.
    // Otherwise the game's log goes there: the engine's and the runtime's
    // lines and the start-up notices; the terminal keeps warnings and errors.
    if (std::string why; !shell::prepareWritableFolder(emu::writableDirectory(), why)) {
        std::fprintf(stderr,
                     "TarvekDoravev: the writable folder %s cannot be created or written (%s); "
                     "settings, save files, the store and crash reports are not kept in this "
                     "session\n",
                     emu::writableDirectory().c_str(), why.c_str());
    } else if (shell::openGameLog(emu::writablePath(shell::kGameLogName))) {
        CCLogSetOutput([](const char* line) { shell::logNotice(line); });
        emu::setRuntimeLogSink([](const std::string& line) { shell::logWarning(line); });
    }
    // 2.
    CCLog("[Running Configuration: %s]", "ReleaseZip");
    // 3.
    shell::GameConfig& config = shell::gameConfig();
    config.landscape.store(1);
    config.productType.store(11);
    config.startUp.store(1);
    shell::fillVersionText();
    // What writes that were cut short (a crash, a kill) left behind goes
    // before anything is read or written.
    if (const int removed = removeStaleTemporaryFiles(options); removed > 0)
        CCLog("Removed %d unfinished temporary file(s) of earlier runs", removed);
    // 5. Steam: the cloud copy of the settings file (before it is read) and
    // the leaderboard lookups. 4. The settings file. The store session is
    // made first so that it ends after the settings store's last write.
    StoreSession store(emu::writablePath(kSettingsCloudName));
    store.start();
    shell::UserDefaultFile settings(emu::writablePath("UserDefault.xml"));
    // An unreadable settings file costs nothing the cloud still holds.
    store.takeCloudSettings(settings);
    shell::installSettingsStore(&settings);
    // 6. Resources are read relative to the executable's folder (or the data
    // folder given). 7. The file utilities.
    if (!enterResourceRoot(options.dataDirectory, error)) {
        shell::logWarning("TarvekDoravev: " + error);
        shell::installSettingsStore(nullptr);
        return 1;
    }

    // The menus' first screen needs its string table, picture and font: without
    // them it would show a black window with key names and no way out.
    if (!options.startGame1) {
        const std::filesystem::path root = std::filesystem::current_path();
        const std::vector<std::string> missing = missingFirstScreenResources(root);
        if (!missing.empty()) {
            shell::logWarning("TarvekDoravev: " + missingResourcesMessage(root, missing));
            shell::installSettingsStore(nullptr);
            return 1;
        }
    }

    // The boards play through the shell's audio front end.
    // The emulator thread is never joined: the bridge lives as long as the process.
    static auto* audio = new shell::EmulatorAudioBridge(shell::AudioPlayer::instance());
    emu::setEmulatorAudio(audio);
    // The peer library's client, before the emulator thread starts using it.
    if (installPeerLibraryClient(menus::ScreenHooks::instance().clientCredentials())) {
        online::NetplayHost& netplay = online::NetplayHost::instance();
        if (!options.checksumLog.empty() && !netplay.openChecksumLog(options.checksumLog)) {
            shell::logWarning("TarvekDoravev: the checksum log " + options.checksumLog +
                              " cannot be written");
            return 1;
        }
        if (options.netplayDisconnectTimeoutMs > 0)
            netplay.setDisconnectTimeoutMs(options.netplayDisconnectTimeoutMs);
    }
    emu::EmulatorHost::getInstance().setGameConfigSource([] {
        return emu::GameConfigView{shell::gameConfig().currentGame.load(),
                                   shell::gameConfig().mode.load()};
    });

    // 8.
    CCEGLView::setBackend(CCViewBackend::Window);
    AppDelegate delegate(options);
    if (!options.script.empty()) delegate.setScript(std::move(script));
    setWindowProcedureTargets(nullptr, &delegate);
    // 9. Settings migration; the primary monitor's information.
    // Without a display SDL falls back to drivers that draw nowhere; the game
    // would then run unseen until killed.
    std::string noWindow;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        noWindow = SDL_GetError();
    } else {
        invisibleVideoDriverRefused(SDL_GetCurrentVideoDriver(), std::getenv("SDL_VIDEODRIVER"),
                                    noWindow);
    }
    if (!noWindow.empty()) {
        shell::logWarning("TarvekDoravev: no window could be opened (" + noWindow + ")");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        shell::installSettingsStore(nullptr);
        return 1;
    }
    SDL_DisplayMode desktop{};
    const bool monitorReadable = SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.h > 0;
    shell::StartResolution start = shell::migrateSettings(settings, monitorReadable);
    if (options.width > 0) {
        start = {options.width, options.height};
    } else {
        // A stored size no display mode can hold would fail to open or open a
        // window larger than the screen.
        std::string note;
        start = shell::fitResolutionToDisplay(settings, start, displayModes(), note);
        if (!note.empty()) shell::logWarning("TarvekDoravev: " + note + " in " + settings.path());
    }
    // 10. Starting window size.
    const int W = start.width;
    const int H = start.height;
    const int L = std::max(W, H);
    const int S = std::min(W, H);
    int windowW = L;
    int windowH = S;
    if (monitorReadable && desktop.w < desktop.h && W != H) {
        config.landscape.store(0);
        shell::initScreenMetrics(S, L, W, H);
        windowW = S;
        windowH = L;
    } else {
        config.landscape.store(1);
        shell::initScreenMetrics(W, H, L, S);
    }
    // 11.
    CCEGLView* view = CCEGLView::sharedOpenGLView();
    view->setWndProc(windowProcedure);
    view->setViewName("Tarvek Doravev");
    view->setFrameSize(static_cast<float>(windowW), static_cast<float>(windowH));
    if (!view->isOpenGLReady()) {
        shell::logWarning(std::string("TarvekDoravev: no window could be opened (") +
                          SDL_GetError() + ")");
        shell::installSettingsStore(nullptr);
        return 1;
    }
    // 12.
    int result = delegate.run();
    if (!delegate.fatalError().empty()) result = 1;
    // 13. The settings file back to the cloud, Steam shut down.
    settings.flush();
    store.finish(settings);
    emu::EmulatorHost& host = emu::EmulatorHost::getInstance();
    host.pause();
    shutDownPeerLibraryClient();
    // The first wait returns once the emulator thread has taken the command
    // in its frame loop; the second once it is back in its idle phase, past
    // its last use of the audio front end.
    emu::postEmulatorCommandAndWait(std::make_unique<emu::NoopCmd>());
    emu::postEmulatorCommandAndWait(std::make_unique<emu::NoopCmd>());
    host.setPresentation(nullptr);
    setWindowProcedureTargets(nullptr, nullptr);
    shell::installSettingsStore(nullptr);
    return result;
}

int runGuarded(const std::function<int()>& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fputs("Unknown exception reached.\n", stderr);
    }
    return 1;
}

int entryPoint(int argc, char** argv) {
    previousTerminate = std::set_terminate(onTerminate);
    return runGuarded([argc, argv] { return mainRoutine(argc, argv); });
}

}  // namespace app
