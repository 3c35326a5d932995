// File utilities: the writable folder under XDG, archive-first lookup with a
// test-made zip, paths made relative, file existence.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "cocos2dx/common/shell/BriskoFileUtilsWin32.h"
#include "tests/cocos2dx/shell/ShellFixture.h"

namespace {

using shell::BriskoFileUtilsWin32;

// Fixture for tests that set XDG_DATA_HOME and HOME process-wide. TearDown clears XDG_DATA_HOME
// and puts back the HOME seen when the fixture was built, so later tests start from the same
// environment.
class FileUtilsTest : public shelltest::ShellFixture {
protected:
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        if (savedHome_) setenv("HOME", savedHome_->c_str(), 1);
        ShellFixture::TearDown();
    }

    void writeZip(const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& entries) {
        // APPEND_STATUS_CREATE starts a new archive at path, so a second call with the same path
        // replaces the earlier entries. A failed ASSERT here returns only from this helper, not
        // from the calling test.
        zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(zip, nullptr);
        for (const auto& [name, text] : entries) {
            zip_fileinfo info{};
            // Each entry is stored deflated at the default level, with no extra fields and no
            // comment.
            ASSERT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0,
                                            nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0),
                      ZIP_OK);
            ASSERT_EQ(zipWriteInFileInZip(zip, text.data(), static_cast<unsigned>(text.size())),
                      ZIP_OK);
            ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
        }
        ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    }

    std::string text(const std::optional<std::vector<uint8_t>>& bytes) {
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
    }

    std::optional<std::string> savedHome_ =
        std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
};

TEST_F(FileUtilsTest, WritableFolderUnderXdgDataHome) {
    std::string xdg = root_ + "data";
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    // The result is XDG_DATA_HOME plus the program folder name and a trailing slash, and the
    // folder is created. The second call checks that an existing folder gives the same path.
    EXPECT_EQ(files_.getWritablePath(), xdg + "/TarvekDoravev/");
    EXPECT_TRUE(std::filesystem::is_directory(xdg + "/TarvekDoravev"));
    // Again with the folder in place.
    EXPECT_EQ(files_.getWritablePath(), xdg + "/TarvekDoravev/");
}

TEST_F(FileUtilsTest, WritableFolderDefaultsUnderHome) {
    // A relative XDG_DATA_HOME is ignored, and the folder falls back to HOME/.local/share.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    setenv("HOME", (root_ + "home").c_str(), 1);
    EXPECT_EQ(files_.getWritablePath(), root_ + "home/.local/share/TarvekDoravev/");
}

TEST_F(FileUtilsTest, WritableFolderFallsBackToTheExecutableFolder) {
    // A data folder that cannot be made: its parent is a plain file.
    write("file", "x");
    // The data folder would sit under a regular file, so it cannot be made. The path then falls
    // back to the folder of the running executable, read from /proc/self/exe, with a trailing
    // slash.
    setenv("XDG_DATA_HOME", (root_ + "file").c_str(), 1);
    std::string folder = files_.getWritablePath();
    EXPECT_EQ(folder, std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/");
}

TEST_F(FileUtilsTest, ArchiveIsSearchedFirstExceptForTheSettingsFile) {
    write("resources/a.txt", "disk a");
    write("resources/b.txt", "disk b");
    write("UserDefault.xml", "disk settings");
    // a.txt exists in both places and is served from the archive. b.txt is only on disk and falls
    // through to it. UserDefault.xml is read from disk even though the archive holds a copy. A
    // name found nowhere gives no data.
    writeZip(root_ + "resources/datas",
             {{"resources/a.txt", "zip a"}, {"UserDefault.xml", "zip settings"}});
    files_.setArchivePath(shell::kResourceArchivePath);
    EXPECT_EQ(text(files_.getFileData("resources/a.txt")), "zip a");
    EXPECT_EQ(text(files_.getFileData("resources/b.txt")), "disk b");
    EXPECT_EQ(text(files_.getFileData("UserDefault.xml")), "disk settings");
    EXPECT_EQ(text(files_.getFileData("resources/none.txt")), "<none>");
}

TEST_F(FileUtilsTest, EntryMissingFromTheArchiveIsNeverLookedUpThereAgain) {
    write("resources/late.txt", "disk");
    writeZip(root_ + "resources/datas", {{"resources/other.txt", "x"}});
    // The first read misses in the archive and remembers that miss. Rewriting the archive does not
    // change the answer until clearNotInArchive forgets the remembered misses.
    files_.setArchivePath("resources/datas");
    EXPECT_EQ(text(files_.getFileData("resources/late.txt")), "disk");
    // The archive gains the entry; the path stays on disk until cleared.
    writeZip(root_ + "resources/datas", {{"resources/late.txt", "zip"}});
    EXPECT_EQ(text(files_.getFileData("resources/late.txt")), "disk");
    files_.clearNotInArchive();
    EXPECT_EQ(text(files_.getFileData("resources/late.txt")), "zip");
}

TEST_F(FileUtilsTest, NoArchiveOrABrokenOneReadsFromDisk) {
    write("resources/a.txt", "disk a");
    EXPECT_EQ(text(files_.getFileData("resources/a.txt")), "disk a");
    // A file at the archive path that is not a zip is treated like no archive at all.
    write("resources/datas", "not a zip");
    files_.setArchivePath("resources/datas");
    EXPECT_EQ(text(files_.getFileData("resources/a.txt")), "disk a");
}

TEST(FileUtilsPathTest, RelativeToTheCurrentFolder) {
    struct Case {
        const char* path;
        const char* folder;
        const char* expected;
    };
    // The folder prefix is matched ignoring case and separator kind. In the second case it strips
    // the prefix and leaves the remainder's backslashes as written. A path outside the folder only
    // loses its leading slash, a relative path is unchanged, and the folder itself gives an empty
    // string.
    const Case cases[] = {
        {"/game/dir/resources/a.png", "/game/dir/", "resources/a.png"},
        {"\\GAME\\Dir\\resources\\a.png", "/game/dir/", "resources\\a.png"},
        {"/other/resources/a.png", "/game/dir/", "other/resources/a.png"},
        {"resources/a.png", "/game/dir/", "resources/a.png"},
        {"/game/dir/", "/game/dir/", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BriskoFileUtilsWin32::relativeToCurrentFolder(c.path, c.folder), c.expected)
            << c.path;
    }
}

TEST_F(FileUtilsTest, FileExistsAndAbsolutePaths) {
    write("resources/game/rom.bin", "x");
    EXPECT_TRUE(files_.isFileExist("resources/game/rom.bin"));
    // Backslash separators and absolute paths under root_ both resolve to the same file, while an
    // empty path counts as missing.
    EXPECT_TRUE(files_.isFileExist("resources\\game\\rom.bin"));
    EXPECT_TRUE(files_.isFileExist(root_ + "resources/game/rom.bin"));
    EXPECT_FALSE(files_.isFileExist("resources/game/none.bin"));
    EXPECT_FALSE(files_.isFileExist(""));
    // Of these inputs, only the one with a leading slash is absolute, and the empty string is not.
    EXPECT_TRUE(files_.isAbsolutePath("/x"));
    EXPECT_FALSE(files_.isAbsolutePath("x/y"));
    EXPECT_FALSE(files_.isAbsolutePath(""));
}

}  // namespace
