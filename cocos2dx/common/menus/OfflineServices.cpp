/*
 * Reads and writes the game's save files in the writable folder and keeps the achievement records
 * in step with them and with Steam. The file-level buffers scoreTable and bitmaskBuffer are shared
 * by every reader and writer: each operation refills them from the file, changes a slot or a bit,
 * and writes the whole buffer back. Every read goes through readCheckedSaveFile, and every
 * successful write is followed by a cloud upload. ZentraSignInCmd runs on the emulator thread and
 * leaves its immediate answers in ZentraResults, which the menus take from under its mutex.
 */
#include "cocos2dx/common/menus/OfflineServices.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string_view>

#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/common/menus/MenuServices.h"
#include "cocos2dx/common/menus/SaveFileCheck.h"
#include "cocos2dx/common/menus/SteamManager.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "cocos2dx/common/shell/StringsLoader.h"
#include "cocos2dx/common/shell/WritableFolder.h"
#include "platform/cocos2d/CCFileUtils.h"
#include "platform/files/AtomicFile.h"

namespace menus {
namespace {

// One value per achievement index, in index order; buildTable gives record i the value at position
// i.
constexpr int kAchievementValues[Achievement::kCount] = {20, 20, 20, 30, 30,  20,  20, 30,
                                                         30, 50, 50, 50, 100, 100, 100};

// Reads up to size bytes; the rest stays as it is. Answers the bytes read. A
// damaged file is kept aside (SaveFileCheck.h).
std::size_t readInto(const std::string& name, void* buffer, std::size_t size) {
    // An empty path means saveFilePath rejected the name: nothing is read and the buffer keeps its
    // contents.
    std::string path = saveFilePath(name);
    if (path.empty()) return 0;
    return readCheckedSaveFile(name, path, buffer, size);
}

// Writes the whole file at once (see platform/files): a crash leaves the old
// or the new bytes. Once written, the file goes to the cloud under its name.
bool writeWhole(const std::string& name, const void* data, std::size_t size) {
    std::string path = saveFilePath(name);
    if (path.empty()) return false;
    std::string error;
    if (!atomicfile::writeFile(path, std::span(static_cast<const uint8_t*>(data), size), &error)) {
        // An unusable writable folder was said once at start.
        if (shell::writableFolderUsable()) menuLog("cannot write save file " + name + ": " + error);
        return false;
    }
    // The cloud upload happens only after the local write succeeded, so a failed write never
    // uploads.
    SteamManager::instance().uploadCloudFile(name, path);
    return true;
}

// Bit `index` lives in byte index/8 at bit index%8; for example, index 10 sets bit 2 (mask 0x04)
// of byte 1. Indices outside 0 to 127 do nothing, which keeps the write inside the 16 bytes.
void setAchievementBit(int index) {
    if (index >= 0 && index < 128)
        bitmaskBuffer()[index / 8] |= static_cast<uint8_t>(1u << (index % 8));
}

}  // namespace

// Only a plain file name is joined to the writable path: names that are empty, hold a slash or
// backslash, or are "." or ".." give an empty path, which every caller treats as "no file".
std::string saveFilePath(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name == "." || name == "..")
        return {};
    return cocos2d::CCFileUtils::sharedFileUtils()->getWritablePath() + name;
}

// One table shared by every score file; it holds whichever file was read last.
std::array<int32_t, 8>& scoreTable() {
    static std::array<int32_t, 8> table{};
    return table;
}

std::array<uint8_t, 16>& bitmaskBuffer() {
    static std::array<uint8_t, 16> buffer{};
    return buffer;
}

void readScoreTable(const std::string& name) {
    // Zeroing first means slots past the end of a short or missing file read as 0.
    scoreTable().fill(0);
    readInto(name, scoreTable().data(), sizeof(int32_t) * 8);
}

void storeHighScore(int score, int difficultyIndex, const std::string& name) {
    // A positive score that is not a multiple of 10 is dropped silently, matching what
    // saveFileDamage accepts: 125 returns here, while 120 goes on.
    if (score > 0 && score % 10 != 0) return;
    if (difficultyIndex < 0 || difficultyIndex >= 8) {
        menuLog("store high score: difficulty index out of range");
        return;
    }
    // The file is read again first so that only this slot changes and the other seven keep the
    // file's values. The slot takes the new score whether or not it is higher.
    readScoreTable(name);
    scoreTable()[difficultyIndex] = score;
    writeWhole(name, scoreTable().data(), sizeof(int32_t) * 8);
    uploadLeaderboardScore(shell::settingsStore().getIntegerForKey("tarvektrilogy_gameTag", 0),
                           difficultyIndex, score);
}

void uploadLeaderboardScore(int game, int difficultyIndex, int score) {
    SteamManager& steam = SteamManager::instance();
    if (!steam.ready() || !steam.hasLeaderboards()) return;
    // Game and difficulty each run from 0 to 2 and map to handle index game*3+difficulty, 0 to 8;
    // for example, game 2 and difficulty 1 give board 7.
    if (game < 0 || game > 2 || difficultyIndex < 0 || difficultyIndex > 2) return;
    // A board whose lookup did not answer has no handle: nothing to upload to.
    const SteamLeaderboard_t board = steam.leaderboardHandle(game * 3 + difficultyIndex);
    ISteamUserStats* stats = SteamUserStats();
    if (board == 0 || stats == nullptr) return;
    stats->UploadLeaderboardScore(board, k_ELeaderboardUploadScoreMethodKeepBest, score, nullptr,
                                  0);
}

void readBitmaskFile(const std::string& name) {
    bitmaskBuffer().fill(0);
    // A file shorter than 16 bytes, or a missing one, leaves the buffer all zero rather than a mix
    // of file bytes and zeros.
    if (readInto(name, bitmaskBuffer().data(), bitmaskBuffer().size()) < bitmaskBuffer().size())
        bitmaskBuffer().fill(0);
}

bool writeBitmaskFile(const std::string& name) {
    return writeWhole(name, bitmaskBuffer().data(), bitmaskBuffer().size());
}

void ensureSaveFile(const std::string& name) {
    std::string path = saveFilePath(name);
    if (path.empty()) return;
    // A successful cloud download settles the file. Otherwise an existing file is kept, and only a
    // missing one (or one whose existence check failed) is created empty.
    if (SteamManager::instance().downloadCloudFile(name, path)) return;
    std::error_code error;
    if (std::filesystem::exists(path, error)) return;
    std::string why;
    if (!atomicfile::writeFile(path, std::string_view(), &why) && shell::writableFolderUsable())
        menuLog("cannot create save file " + name + ": " + why);
}

bool steamStarted() {
    return SteamManager::instance().ready();
}

Achievement::Achievement(int index, std::string apiName, std::string displayKey, int value,
                         std::string secondKey)
    : index_(index),
      apiName_(std::move(apiName)),
      displayKey_(std::move(displayKey)),
      displayName_(shell::StringsLoader::instance().getString(displayKey_)),
      value_(value),
      secondKey_(std::move(secondKey)) {
    // Every record reads the whole file into the shared buffer, so buildTable reads it once per
    // record. An index outside 0 to 127 stays locked.
    readBitmaskFile(kFileName);
    if (index_ >= 0 && index_ < 128)
        locked_ = (bitmaskBuffer()[index_ / 8] & (1u << (index_ % 8))) == 0;
}

void Achievement::unlock() {
    // An unlocked record returns at once, so repeated unlocks neither rewrite the file nor report
    // to Steam again.
    if (!locked_) return;
    locked_ = false;
    newlyUnlocked_ = true;
    // The file as it stands (a short one for what it holds), with every unlock
    // the records know: a damaged file never takes earlier unlocks with it.
    bitmaskBuffer().fill(0);
    // Unlike readBitmaskFile, a short file is not zeroed here: its leading bytes stay, and the
    // loop below sets the bits of every unlocked record on top of them.
    readInto(kFileName, bitmaskBuffer().data(), bitmaskBuffer().size());
    std::vector<std::unique_ptr<Achievement>>& all = table();
    for (const std::unique_ptr<Achievement>& record : all)
        if (record && !record->isLocked()) setAchievementBit(record->index());
    // This record's own bit is set separately, which covers a record that is not in the table.
    setAchievementBit(index_);
    writeBitmaskFile(kFileName);
    if (SteamManager::instance().ready()) {
        ISteamUserStats* stats = SteamUserStats();
        // Stats are stored only when Steam accepted the achievement.
        if (stats != nullptr && stats->SetAchievement(apiName_.c_str())) stats->StoreStats();
    }
    // The last record unlocks itself once every other record is unlocked. This stops when the
    // table is empty, when this record is the last one, or when the last one is already unlocked.
    // The recursive call returns here because all.back() is then `this`.
    if (all.empty() || all.back().get() == this || !all.back()->isLocked()) return;
    for (std::size_t i = 0; i + 1 < all.size(); ++i)
        if (all[i]->isLocked()) return;
    all.back()->unlock();
}

std::vector<std::unique_ptr<Achievement>>& Achievement::table() {
    static std::vector<std::unique_ptr<Achievement>> records;
    return records;
}

void Achievement::buildTable() {
    // Clearing first keeps repeated builds from doubling the table.
    clearTable();
    for (int i = 0; i < kCount; ++i) {
        char api[32];
        char key[32];
        // Names number the records from 1 with three digits: record 0 gets "TARVEKDORAVEV_001" and
        // "tarvektrilogy_001". The key serves as both the display key and the second key.
        std::snprintf(api, sizeof(api), "TARVEKDORAVEV_%03d", i + 1);
        std::snprintf(key, sizeof(key), "tarvektrilogy_%03d", i + 1);
        table().push_back(std::make_unique<Achievement>(i, api, key, kAchievementValues[i], key));
    }
}

void Achievement::clearTable() {
    table().clear();
}

ZentraResults& ZentraResults::instance() {
    static ZentraResults results;
    return results;
}

void ZentraResults::clear() {
    std::lock_guard lock(mutex_);
    signInFinished_ = false;
    signInSuccess_ = false;
    signInMessage_.clear();
    signInDetail_.clear();
    lobbyDataChanged_.store(false);
}

void ZentraResults::reportSignIn(bool success, const std::string& message,
                                 const std::string& detail) {
    std::lock_guard lock(mutex_);
    // A result not yet taken is overwritten by the next report.
    signInFinished_ = true;
    signInSuccess_ = success;
    signInMessage_ = message;
    signInDetail_ = detail;
}

bool ZentraResults::takeSignInResult(bool& success, std::string& message) {
    std::string detail;
    return takeSignInResult(success, message, detail);
}

bool ZentraResults::takeSignInResult(bool& success, std::string& message, std::string& detail) {
    std::lock_guard lock(mutex_);
    if (!signInFinished_) return false;
    // Clearing the flag under the lock means each result is taken at most once.
    signInFinished_ = false;
    success = signInSuccess_;
    message = signInMessage_;
    detail = signInDetail_;
    return true;
}

ZentraDelegateSlot& ZentraDelegateSlot::instance() {
    static ZentraDelegateSlot slot;
    return slot;
}

void ZentraSignInCmd::execute(emu::EmulatorHost& host) {
    ZentraResults& results = ZentraResults::instance();
    // Without an identifier and secret no library is set up at all: that is
    // the reason to give, not the missing library.
    if (!credentials.present()) {
        results.reportSignIn(false, kNoClientCredentials);
        return;
    }
    emu::ZentraManager* manager = host.online().zentra;
    if (manager == nullptr || !manager->available()) {
        results.reportSignIn(false, kPeerLibraryNotAvailable,
                             "the online library could not be started in this run");
        return;
    }
    // A non-default own id while signInEnded is false counts as signed in and is reported as a
    // success with an empty message.
    if (manager->ownId.load() != zentra::api::ZentraID() && !manager->signInEnded) {
        results.reportSignIn(true, "");
        return;
    }
    // An initialised library that is still signing in reports nothing here; its answer comes
    // through the delegate.
    if (manager->initialised) {
        // A sign-in under way answers through the delegate; one that failed
        // or was lost on the kept library is asked for again.
        if (manager->signInEnded) manager->requestAppTicket();
    } else if (!manager->init(credentials.identifier.c_str(), credentials.secret.c_str())) {
        std::string command, error;
        // The library's failure text becomes the result's detail.
        manager->takeCommandFailure(command, error);
        results.reportSignIn(false, kPeerLibraryRefused, error);
        return;
    }
    // A sign-in call the library refused at once (without the store, the
    // desktop-service sign-in is made here).
    std::string command, error;
    // A failure left by init or by the ticket request is reported as a refused sign-in only when
    // it belongs to the "sign in" command; any other command's failure is handed to
    // reportCommandFailure.
    if (manager->takeCommandFailure(command, error)) {
        if (command == "sign in")
            results.reportSignIn(false, kPeerLibraryRefused, error);
        else
            manager->reportCommandFailure(command, error);
    }
}

void postZentraSignIn() {
    // The credentials are read when the command is posted, and the command holds its own copy of
    // them.
    MenuServices::instance().post(
        std::make_unique<ZentraSignInCmd>(ScreenHooks::instance().clientCredentials()));
}

}  // namespace menus
