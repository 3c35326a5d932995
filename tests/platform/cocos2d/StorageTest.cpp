// Settings store and file lookup.
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "platform/files/AtomicFile.h"
#include "tests/support/CaseNames.h"
#include "tests/support/FullDisk.h"
#include "tests/support/HeadlessEngine.h"

namespace cocos2d::test {
namespace {

// Tests the settings store and the file lookup against real files in the engine's temporary
// folders. The settings tests write values, purge the shared store so it is read back from disk,
// and inspect the XML file itself. The tests show three behaviours: damaged files are salvaged key
// by key, the damaged bytes are copied under a numbered .corrupt name before the file is
// rewritten, and write failures are logged once per cause. The helpers read and write whole files,
// build zip archives and fetch data through CCFileUtils, while LogLines gathers the engine's log
// lines during its lifetime. The file lookup tests move the working directory to a fresh root and
// check search order, archive reads and their fallbacks.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text) {
    // Creates any missing parent folders first; an existing file is replaced.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void writeZip(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& entries) {
    // APPEND_STATUS_CREATE starts a new archive, so a second call for the same path replaces the
    // old entries, which the archive test relies on.
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    // A fatal assertion here returns only from writeZip, not from the test that called it.
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, data] : entries) {
        // Zeroed, so entries carry no timestamp or attributes.
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      Z_DEFLATED, Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

std::string fileData(const char* name) {
    unsigned long size = 0;
    // The returned buffer belongs to the caller and is released with delete[] below.
    unsigned char* data = CCFileUtils::sharedFileUtils()->getFileData(name, "rb", &size);
    // A marker unlike any file text, so a missing file can be told apart from an empty one.
    if (!data) return "<none>";
    std::string text(reinterpret_cast<char*>(data), size);
    delete[] data;
    return text;
}

// The engine's log lines while it lives.
class LogLines {
public:
    // Clears lines left by an earlier LogLines, then routes each log line into the shared list;
    // the lambda captures nothing and reaches the list through lines().
    LogLines() {
        lines().clear();
        CCLogSetOutput([](const char* line) { lines().emplace_back(line); });
    }
    // Stops the routing; the lines stay until the next LogLines clears them.
    ~LogLines() { CCLogSetOutput(nullptr); }
    // Not copyable, so a single object owns the routing and resets it once.
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Counts lines that contain text, not occurrences: a line holding it twice counts once.
    int count(const std::string& text) const {
        int n = 0;
        for (const std::string& line : lines()) n += line.find(text) != std::string::npos;
        return n;
    }
    std::string all() const {
        std::string text;
        for (const std::string& line : lines()) text += line + "\n";
        return text;
    }

private:
    // A function-local static, so the captureless callback and every LogLines share one list.
    static std::vector<std::string>& lines() {
        static std::vector<std::string> kept;
        return kept;
    }
};

using testsupport::FullDisk;

using UserDefaultTest = EngineTest;

TEST_F(UserDefaultTest, ValuesRoundTripThroughTheFile) {
    CCUserDefault* store = CCUserDefault::sharedUserDefault();
    store->setBoolForKey("fullScreen", true);
    store->setIntegerForKey("resolutionWidth", -1024);
    store->setFloatForKey("Opacity", 0.35f);
    store->setDoubleForKey("ratio", 1.0 / 3);
    store->setStringForKey("LobbyName", "<Tom & \"Jerry\">");
    store->flush();
    CCUserDefault::purgeSharedUserDefault();  // read back from the file
    store = CCUserDefault::sharedUserDefault();
    EXPECT_TRUE(store->getBoolForKey("fullScreen", false));
    EXPECT_EQ(store->getIntegerForKey("resolutionWidth", 800), -1024);
    EXPECT_FLOAT_EQ(store->getFloatForKey("Opacity", -1.0f), 0.35f);
    EXPECT_DOUBLE_EQ(store->getDoubleForKey("ratio", 0), 1.0 / 3);
    EXPECT_EQ(store->getStringForKey("LobbyName", ""), "<Tom & \"Jerry\">");
    // The file on disk is XML with userDefaultRoot as its root element.
    EXPECT_NE(readText(CCUserDefault::getXMLFilePath()).find("<userDefaultRoot>"),
              std::string::npos);
    // Writes must leave no file with a temporary name behind in temp_.
    for (const auto& entry : std::filesystem::directory_iterator(temp_))
        EXPECT_FALSE(atomicfile::isTemporaryName(entry.path().filename().string())) << entry.path();
}

TEST_F(UserDefaultTest, MissingKeysAndUnreadableValuesGiveTheCallersDefault) {
    CCUserDefault* store = CCUserDefault::sharedUserDefault();
    EXPECT_EQ(store->getIntegerForKey("numVersion", 100), 100);
    EXPECT_FALSE(store->getBoolForKey("doOnceAgain", false));
    EXPECT_EQ(store->getStringForKey("LobbyName", "none"), "none");
    store->setStringForKey("volume", "loud");
    // The text "loud" cannot be read as an integer, so the caller's default 3 comes back; the bool
    // read likewise returns its default, true.
    EXPECT_EQ(store->getIntegerForKey("volume", 3), 3);
    EXPECT_TRUE(store->getBoolForKey("volume", true));
}

TEST_F(UserDefaultTest, DeletingTheFileDropsEveryKey) {
    CCUserDefault* store = CCUserDefault::sharedUserDefault();
    store->setIntegerForKey("resolutionWidth", 1280);
    // Deleting the file under a live store makes its values disappear even in memory, as the next
    // read shows.
    std::filesystem::remove(CCUserDefault::getXMLFilePath());
    EXPECT_EQ(store->getIntegerForKey("resolutionWidth", 800), 800);
    // This set writes a new file that holds only resolutionHeight, as the reload below shows.
    store->setIntegerForKey("resolutionHeight", 600);
    CCUserDefault::purgeSharedUserDefault();
    store = CCUserDefault::sharedUserDefault();
    EXPECT_EQ(store->getIntegerForKey("resolutionWidth", 800), 800);
    EXPECT_EQ(store->getIntegerForKey("resolutionHeight", 0), 600);
}

TEST_F(UserDefaultTest, CorruptFileIsReportedAndReplacedKeepingTheKeysThatParse) {
    const std::string file = CCFileUtils::sharedFileUtils()->getWritablePath() + "UserDefault.xml";
    // Three good elements, an element whose closing tag is cut, one more good element, and a last
    // one with no closing tag at all.
    const std::string damaged =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<userDefaultRoot>\n"
        "<volume>4</volume>\n<language>2</language>\n<LobbyName>a &amp; b</LobbyName>\n"
        "<broken>1</brok\n<tateMode>true</tateMode>\n<p1_btn_a_keyboard>90";
    writeText(file, damaged);
    // Salvage reports to stderr when the store is first created.
    testing::internal::CaptureStderr();
    CCUserDefault* store = CCUserDefault::sharedUserDefault();
    const int volume = store->getIntegerForKey("volume", 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("corrupt"), std::string::npos) << log;
    EXPECT_EQ(volume, 4);
    EXPECT_EQ(store->getIntegerForKey("language", 0), 2);
    EXPECT_EQ(store->getStringForKey("LobbyName", ""), "a & b");
    // tateMode comes after the broken element, so salvage goes on past the damage.
    EXPECT_TRUE(store->getBoolForKey("tateMode", false));
    // Both cut elements are dropped, leaving the caller's default -1.
    EXPECT_EQ(store->getIntegerForKey("broken", -1), -1);
    EXPECT_EQ(store->getIntegerForKey("p1_btn_a_keyboard", -1), -1);
    // The damaged copy is kept and the new file parses with the recovered keys.
    EXPECT_EQ(readText(file + ".corrupt"), damaged);
    CCUserDefault::purgeSharedUserDefault();
    testing::internal::CaptureStderr();
    EXPECT_EQ(CCUserDefault::sharedUserDefault()->getIntegerForKey("language", 0), 2);
    // Empty stderr shows that the rewritten file parses.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // A second damaged file, its element named with a C1 control the parser
    // would quote: kept beside the first, and nothing of it reaches the log.
    CCUserDefault::purgeSharedUserDefault();
    const std::string second =
        "<userDefaultRoot><a\xc2\x9b"
        "2J>1</b>";
    writeText(file, second);
    testing::internal::CaptureStderr();
    CCUserDefault::sharedUserDefault()->getIntegerForKey("language", 0);
    const std::string said = testing::internal::GetCapturedStderr();
    // Every logged byte must be printable ASCII or a line feed, so the raw element name cannot
    // reach the log.
    for (unsigned char c : said)
        EXPECT_TRUE((c >= 0x20 && c < 0x7F) || c == '\n') << "byte " << int(c) << " in " << said;
    // .corrupt is taken by the first copy, so the second goes to .corrupt.2 and the log names it.
    EXPECT_NE(said.find(file + ".corrupt.2"), std::string::npos) << said;
    EXPECT_EQ(readText(file + ".corrupt"), damaged);
    EXPECT_EQ(readText(file + ".corrupt.2"), second);
}

// Every name a copy of a damaged file could take is taken, so no copy can be kept: the
// damaged file keeps its bytes through a set and a flush (the values set stay readable), and
// once a name comes free the next write keeps the copy first, then writes the file.
TEST_F(UserDefaultTest, DamagedFileThatCannotBeCopiedIsNotWrittenOver) {
    const std::string file = CCFileUtils::sharedFileUtils()->getWritablePath() + "UserDefault.xml";
    const std::string damaged =
        "<userDefaultRoot>\n<volume>4</volume>\n<language>2</language>\n<broken>1</brok";
    writeText(file, damaged);
    // Dangling symlinks hold every name from .corrupt, which counts as number 1, up to the last
    // numbered one; a symlink takes the name even though its target does not exist.
    for (int number = 1; number <= atomicfile::kMaxNumberedName; ++number)
        std::filesystem::create_symlink(
            "nowhere",
            number == 1 ? file + ".corrupt" : file + ".corrupt." + std::to_string(number));
    testing::internal::CaptureStderr();
    CCUserDefault* store = CCUserDefault::sharedUserDefault();
    EXPECT_EQ(store->getIntegerForKey("volume", 0), 4);
    store->setIntegerForKey("language", 3);
    // With no copy kept, the store leaves the file alone yet holds the new value in memory.
    EXPECT_EQ(readText(file), damaged) << "after a set";
    store->flush();
    EXPECT_EQ(readText(file), damaged) << "after a flush";
    store->setIntegerForKey("tateMode", 1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(readText(file), damaged);
    EXPECT_EQ(store->getIntegerForKey("language", 0), 3) << "kept in memory";
    EXPECT_NE(said.find("cannot keep the damaged copy"), std::string::npos) << said;
    // The first and last match sit at the same place, so the message appeared once across the set,
    // the flush and the second set.
    EXPECT_EQ(said.find("cannot keep the damaged copy"), said.rfind("cannot keep the damaged copy"))
        << "said once: " << said;

    // Frees one name, here 7; the flush keeps the copy there first, logs its path, and then writes
    // the file.
    std::filesystem::remove(file + ".corrupt.7");
    testing::internal::CaptureStderr();
    store->flush();
    EXPECT_NE(testing::internal::GetCapturedStderr().find(file + ".corrupt.7"), std::string::npos);
    EXPECT_EQ(readText(file + ".corrupt.7"), damaged);
    CCUserDefault::purgeSharedUserDefault();
    store = CCUserDefault::sharedUserDefault();
    // The reload sees the salvaged key and both keys set later together.
    EXPECT_EQ(store->getIntegerForKey("volume", 0), 4);
    EXPECT_EQ(store->getIntegerForKey("language", 0), 3);
    EXPECT_EQ(store->getIntegerForKey("tateMode", 0), 1);
}

// On a full disk every set fails the same way, each time through a temporary file of its own
// name: the cause is logged once, another cause once more, and a cause said before is said
// again only after a copy was kept or a write got through. Both for the copy of a damaged file
// and for the file's own writes.
TEST_F(UserDefaultTest, AFailedWriteIsLoggedOnceForEachCause) {
    const std::string file = CCFileUtils::sharedFileUtils()->getWritablePath() + "UserDefault.xml";
    constexpr rlim_t kRoom = 4096;
    // Grown to at least 4 × 4096 = 16384 bytes, four times the room FullDisk leaves, so its copy
    // cannot be written while full lives.
    std::string damaged = "<userDefaultRoot>\n";
    while (damaged.size() < 4 * kRoom) damaged += "<language>2</language>\n";
    // The cut closing tag makes the file damaged, so loading the store tries to keep a copy of it.
    damaged += "<volume>4</vol";
    writeText(file, damaged);
    LogLines log;
    {
        // Ten sets and a flush each try the copy and fail the same way, yet each cause is logged
        // only once.
        FullDisk full(kRoom);
        CCUserDefault* store = CCUserDefault::sharedUserDefault();
        for (int i = 0; i < 10; ++i) store->setIntegerForKey("volume", i);
        store->flush();
    }
    // No copy was kept, so the damaged file is left as it was.
    EXPECT_EQ(readText(file), damaged);
    EXPECT_EQ(log.count("cannot keep the damaged copy"), 1) << log.all();
    EXPECT_EQ(log.count("File too large"), 1) << log.all();

    // create_symlink throws on an existing name, so this also checks that the failed copies left
    // none of these names behind.
    for (int number = 1; number <= atomicfile::kMaxNumberedName; ++number)
        std::filesystem::create_symlink(
            "nowhere",
            number == 1 ? file + ".corrupt" : file + ".corrupt." + std::to_string(number));
    CCUserDefault* store = CCUserDefault::sharedUserDefault();
    for (int i = 0; i < 10; ++i) store->setIntegerForKey("volume", i);
    // Names all taken is a new cause, so the message is said a second time, with "is taken" once.
    EXPECT_EQ(log.count("cannot keep the damaged copy"), 2) << log.all();
    EXPECT_EQ(log.count("is taken"), 1) << log.all();
    std::filesystem::remove(file + ".corrupt.3");
    store->flush();
    // The freed .corrupt.3 receives the copy on flush.
    EXPECT_EQ(readText(file + ".corrupt.3"), damaged);

    // The file's own writes, now that the damaged copy is kept.
    const std::string lobby(2 * kRoom, 'a');
    {
        FullDisk full(kRoom);
        // The 2 × 4096 = 8192 byte lobby name makes the rewritten file larger than the room, so
        // the file's own writes fail.
        store->setStringForKey("LobbyName", lobby);
        for (int i = 0; i < 10; ++i) store->setIntegerForKey("volume", i);
        store->flush();
    }
    // Said again, since a copy was kept after its first mention.
    EXPECT_EQ(log.count("File too large"), 2) << log.all();
    // With temp_ gone, each set fails with a new cause, logged once across ten sets.
    std::filesystem::remove_all(temp_);
    for (int i = 0; i < 10; ++i) store->setIntegerForKey("volume", i);
    EXPECT_EQ(log.count("No such file or directory"), 1) << log.all();
    std::filesystem::create_directories(temp_);
    store->setIntegerForKey("volume", 3);
    // The set at volume 3 got through without a new "File too large" line.
    EXPECT_EQ(log.count("File too large"), 2) << log.all();
    {
        FullDisk full(kRoom);
        store->setStringForKey("LobbyName", lobby);
        store->setIntegerForKey("volume", 4);
    }
    EXPECT_EQ(log.count("File too large"), 3) << "said again after a write got through\n"
                                              << log.all();
}

// One salvage case: the text placed in the LobbyName element of a damaged file, and what the store
// returns for it.
struct SalvageCase {
    std::string name;
    // The element's text as it stands in the damaged file.
    std::string stored;
    // What is read right after the salvage: the caller's default ("absent") when dropped.
    std::string salvaged;
};

// gtest prints a parameter through PrintTo; bytes below 0x20 or from 0x7F up are escaped, so
// control and non-UTF-8 bytes show readably.
void PrintTo(const SalvageCase& c, std::ostream* out) {
    *out << c.name << ": \"";
    for (unsigned char ch : c.stored) {
        if (ch < 0x20 || ch >= 0x7F)
            *out << "\\x" << td::test::hex(ch, 2);
        else
            *out << ch;
    }
    *out << "\"";
}

class UserDefaultSalvageTest : public EngineTest,
                               public testing::WithParamInterface<SalvageCase> {};

// A value read right after the salvage is the value read after the rewritten file is read
// again at the next start: values that the file cannot give back unchanged are not salvaged.
TEST_P(UserDefaultSalvageTest, ValueReadAfterTheSalvageSurvivesTheRewrite) {
    const SalvageCase& c = GetParam();
    const std::string file = CCFileUtils::sharedFileUtils()->getWritablePath() + "UserDefault.xml";
    // The value sits before a good element and a cut one, so loading salvages it along with the
    // other keys.
    writeText(file, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<userDefaultRoot>\n<LobbyName>" +
                        c.stored + "</LobbyName>\n<language>2</language>\n<broken>1</brok");
    testing::internal::CaptureStderr();
    const std::string salvaged =
        CCUserDefault::sharedUserDefault()->getStringForKey("LobbyName", "absent");
    // Drained only to keep the salvage report out of the test output.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(salvaged, c.salvaged);

    // The salvage rewrote the file, and a new store reads that rewrite.
    CCUserDefault::purgeSharedUserDefault();
    testing::internal::CaptureStderr();
    CCUserDefault* reloaded = CCUserDefault::sharedUserDefault();
    EXPECT_EQ(reloaded->getStringForKey("LobbyName", "absent"), salvaged);
    EXPECT_EQ(reloaded->getIntegerForKey("language", 0), 2) << "the other keys are kept";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the rewritten file parses";
}

// Kept values come back as written, including non-UTF-8 bytes and "&#13;" left as five characters.
// NUL, DEL, other controls, a carriage return and a value of only white space are dropped, so
// "absent" is read. XML reading turns a carriage return into a line feed, so it could not come
// back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserDefaultSalvageTest,
    testing::Values(SalvageCase{"plain text", "Tom's room", "Tom's room"},
                    SalvageCase{"escaped markup", "a &lt;b&gt;", "a <b>"},
                    SalvageCase{"numeric reference kept as text", "&#13;", "&#13;"},
                    SalvageCase{"inner line feed and tab", "a\n\tb", "a\n\tb"},
                    SalvageCase{"bytes that are not UTF-8", "\xFF\xFE", "\xFF\xFE"},
                    SalvageCase{"NUL", std::string("ab\0cd", 5), "absent"},
                    SalvageCase{"carriage return", "a\rb", "absent"},
                    SalvageCase{"carriage return line feed", "a\r\nb", "absent"},
                    SalvageCase{"other control character", "x\x01y", "absent"},
                    SalvageCase{"DEL", "x\x7Fy", "absent"},
                    SalvageCase{"only white space", " \t ", "absent"}),
    td::test::NameFromField());

// Every opening tag of a damaged file looks for its closing tag only up to the next
// tag: with a search to the end of the file, 4 MiB of unclosed tags took hours.
TEST_F(UserDefaultTest, SalvageOfManyUnclosedTagsKeepsTheClosedOnes) {
    const std::string file = CCFileUtils::sharedFileUtils()->getWritablePath() + "UserDefault.xml";
    std::string text = "<userDefaultRoot>\n<language>2</language>\n";
    // 4u << 20 = 4194304 bytes of "<a>" with no closing tag lie between two good elements.
    text.reserve(4u << 20);
    while (text.size() < (4u << 20)) text += "<a>";
    text += "<volume>4</volume>";
    writeText(file, text);
    testing::internal::CaptureStderr();
    CCUserDefault* store = CCUserDefault::sharedUserDefault();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(store->getIntegerForKey("language", 0), 2);
    EXPECT_EQ(store->getIntegerForKey("volume", 0), 4);
    // Both sides of the unclosed run are kept, and none of the a elements is.
    EXPECT_EQ(store->getStringForKey("a", "absent"), "absent");
}

TEST_F(UserDefaultTest, KeysThatCannotBeElementNamesAreRefused) {
    CCUserDefault* store = CCUserDefault::sharedUserDefault();
    store->setIntegerForKey("good_key", 1);
    testing::internal::CaptureStderr();
    // A space or a leading digit gives a name no XML element can take, and a \x01 control cannot
    // be stored as a value; the sets are refused with a "cannot be stored" line.
    store->setIntegerForKey("bad key", 2);
    store->setIntegerForKey("1st", 3);
    store->setStringForKey("LobbyName", std::string("a\x01b"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be stored"), std::string::npos);
    CCUserDefault::purgeSharedUserDefault();
    testing::internal::CaptureStderr();
    // The refused sets left the file intact: good_key survives the reload.
    EXPECT_EQ(CCUserDefault::sharedUserDefault()->getIntegerForKey("good_key", 0), 1);
    EXPECT_EQ(CCUserDefault::sharedUserDefault()->getStringForKey("LobbyName", "none"), "none");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the file still parses";
}

class FileUtilsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Each test gets its own root, which becomes the working directory so relative names
        // resolve against it.
        root_ = path("root") + "/";
        std::filesystem::create_directories(root_);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(root_);
        // Installs a TempFileUtils whose writable path is a separate writable folder.
        CCFileUtils::setSharedFileUtils(new TempFileUtils(path("writable") + "/"));
    }
    void TearDown() override {
        // The working directory is process-wide, so it is put back before the base teardown.
        std::filesystem::current_path(previous_);
        EngineTest::TearDown();
    }
    std::string root_;
    std::filesystem::path previous_;
};

TEST_F(FileUtilsTest, SearchPathsAreTriedInOrderWithTheRootFirst) {
    CCFileUtils* files = CCFileUtils::sharedFileUtils();
    files->addSearchPath("resources");
    writeText(root_ + "resources/images/a.png", "res");
    writeText(root_ + "resources/images/b.png", "res");
    writeText(root_ + "images/b.png", "root");
    EXPECT_EQ(files->fullPathForFilename("images/a.png"), root_ + "resources/images/a.png");
    // b.png exists in both places; the root is tried before resources, so its copy wins.
    EXPECT_EQ(files->fullPathForFilename("images/b.png"), root_ + "images/b.png");
    files->setPopupNotify(false);
    // A name found nowhere comes back unchanged, and reading it gives the missing marker.
    EXPECT_EQ(files->fullPathForFilename("images/none.png"), "images/none.png");
    EXPECT_EQ(fileData("images/none.png"), "<none>");
    EXPECT_TRUE(files->isAbsolutePath("/x"));
    EXPECT_FALSE(files->isAbsolutePath("x/y"));
}

TEST_F(FileUtilsTest, ArchiveIsReadFirstExceptForTheSettingsFile) {
    CCFileUtils* files = CCFileUtils::sharedFileUtils();
    writeZip(root_ + "datas",
             {{"menus/title.txt", "from archive"}, {"UserDefault.xml", "archived settings"}});
    writeText(root_ + "menus/title.txt", "from disk");
    writeText(root_ + "menus/other.txt", "disk only");
    writeText(root_ + "UserDefault.xml", "disk settings");
    files->setArchivePath("datas");
    // title.txt exists in both places, and the archive copy is read.
    EXPECT_EQ(fileData("menus/title.txt"), "from archive");
    EXPECT_EQ(fileData("menus/other.txt"), "disk only");
    // The settings file is read from disk even though the archive holds one.
    EXPECT_EQ(fileData("UserDefault.xml"), "disk settings");

    // A path missing from the archive is read from disk from then on, even when the archive
    // later holds it.
    writeZip(root_ + "datas",
             {{"menus/title.txt", "from archive"}, {"menus/other.txt", "archived later"}});
    // The earlier miss for other.txt is remembered, so disk is used even though the rewritten
    // archive now holds it.
    EXPECT_EQ(fileData("menus/other.txt"), "disk only");
    files->clearNotInArchive();
    // Clearing the remembered misses lets the archive copy through.
    EXPECT_EQ(fileData("menus/other.txt"), "archived later");
}

TEST_F(FileUtilsTest, DamagedOrMissingArchiveFallsBackToTheFolders) {
    CCFileUtils* files = CCFileUtils::sharedFileUtils();
    writeText(root_ + "datas", "not a zip file");
    writeText(root_ + "menus/title.txt", "from disk");
    files->setArchivePath("datas");
    // Text that is not a zip archive, and then a path that does not exist, both leave reads on the
    // folders.
    EXPECT_EQ(fileData("menus/title.txt"), "from disk");
    files->setArchivePath("missing");
    EXPECT_EQ(fileData("menus/title.txt"), "from disk");
}

}  // namespace
}  // namespace cocos2d::test
