// Whole-file writes (new and replaced files, permissions kept, failures that
// leave the old file and no temporary file; numbered copies that never replace
// a file) and the clean-up of temporary files
// (only our pattern, only stale ones: writer gone or old and unlocked; never a
// file under a live writer's lock; subfolders to a depth, links not followed).
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files/AtomicFile.h"
#include "tests/support/CaseNames.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so bytes such as 0 and 0xFF come back unchanged.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& path, const std::string& text) {
    // Creates any missing parent folders, so a test can place a file several levels down in one
    // call.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The names in `folder` (one level) that are our temporary files.
std::vector<std::string> temporaries(const fs::path& folder) {
    std::vector<std::string> names;
    // recursive_directory_iterator also walks subfolders and, by default, does not enter symlinked
    // folders, so a temporary left anywhere under the test folder is found.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (atomicfile::isTemporaryName(name)) names.push_back(name);
    }
    return names;
}

// The id of a process that has ended and been reaped.
pid_t endedProcess() {
    // The child leaves at once through _exit, which skips the parent's exit handlers. waitpid
    // reaps it, so the id no longer names a running process.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// Target, marker, process id, a dash and a six-character alphanumeric part. The name cases below
// reject five or seven characters.
std::string temporaryName(const std::string& target, pid_t pid, const char* random = "aB3xY9") {
    return target + std::string(atomicfile::kTemporaryMarker) + std::to_string(pid) + "-" + random;
}

void makeOld(const fs::path& path) {
    // Access and modification times are both set one hour back, which the clean-up treats as old.
    const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep runs and tests apart, and a leftover from an earlier
        // run is removed first.
        folder_ = fs::temp_directory_path() /
                  ("atomic_file_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

TEST_F(AtomicFileTest, WritesNewFilesAndReplacesOldOnesKeepingTheirPermissions) {
    const fs::path target = folder_ / "UserDefault.xml";
    std::string error;
    // The first write creates the file with read-write for the owner and read-only for group and
    // others.
    ASSERT_TRUE(atomicfile::writeFile(target.string(), std::string_view("first"), &error)) << error;
    EXPECT_EQ(readText(target), "first");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);

    // Narrowing the mode to owner read-write checks that a replacement keeps the old file's mode.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    const std::vector<uint8_t> bytes = {0, 1, 2, 0xFF};
    ASSERT_TRUE(atomicfile::writeFile(target.string(), bytes, &error)) << error;
    // The explicit length 4 keeps the leading zero byte in the expected string.
    EXPECT_EQ(readText(target), std::string("\0\1\2\xFF", 4));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // An empty view still writes, leaving a zero-byte file and no temporary.
    ASSERT_TRUE(atomicfile::writeFile(target.string(), std::string_view(), &error)) << error;
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_TRUE(temporaries(folder_).empty());
}

// Copies kept aside never replace one another: each takes the next free
// number, a name taken by something else (here a folder) included.
TEST_F(AtomicFileTest, NewFilesTakeTheNextFreeNumberAndNeverReplaceOne) {
    const std::string base = (folder_ / "UserDefault.xml.bad").string();
    std::string error;
    // The first copy takes the base name itself; the second gets .2.
    EXPECT_EQ(atomicfile::writeNewFile(base, "first", &error), base) << error;
    EXPECT_EQ(atomicfile::writeNewFile(base, "second", &error), base + ".2") << error;
    // A folder at .3 counts as taken, so the third copy goes to .4.
    fs::create_directories(base + ".3");
    EXPECT_EQ(atomicfile::writeNewFile(base, "third", &error), base + ".4") << error;
    EXPECT_EQ(readText(base), "first");
    EXPECT_EQ(readText(base + ".2"), "second");
    EXPECT_EQ(readText(base + ".4"), "third");
    EXPECT_TRUE(temporaries(folder_).empty());

    const std::string nowhere = (folder_ / "no" / "such.bad").string();
    // With no parent folder, the call returns an empty name, and the error holds the path and the
    // system's message for the missing folder.
    EXPECT_EQ(atomicfile::writeNewFile(nowhere, "lost?", &error), "");
    EXPECT_NE(error.find(nowhere), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

// One way to make writeFile fail. prepare is a plain function pointer, which the captureless
// lambdas below convert to.
struct FailureCase {
    std::string name;
    // Prepares the folder and returns the path to write.
    std::string (*prepare)(const fs::path& folder);
    // Permissions do not stop the superuser.
    bool needsPermissions = false;
};

// gtest prints a parameter with this when a case fails.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class AtomicFileFailureTest : public AtomicFileTest,
                              public ::testing::WithParamInterface<FailureCase> {};

// The error names the file; an old file at the path keeps its bytes.
TEST_P(AtomicFileFailureTest, LeavesTheOldFileAndNoTemporaryFile) {
    if (GetParam().needsPermissions && ::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop the superuser";
    const std::string path = GetParam().prepare(folder_);
    std::string error;
    const bool wrote = atomicfile::writeFile(path, std::string_view("new bytes"), &error);
    std::error_code ignored;
    // Gives the owner full rights on locked again, so the scan below and TearDown's remove_all can
    // work inside it. In cases without that folder, the error is ignored.
    fs::permissions(folder_ / "locked", fs::perms::owner_all, fs::perm_options::add, ignored);
    EXPECT_FALSE(wrote);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    // Only the read-only case leaves a regular file at the path; elsewhere there is none, or it is
    // a folder.
    if (fs::is_regular_file(path)) {
        EXPECT_EQ(readText(path), "old bytes");
    }
    EXPECT_TRUE(temporaries(folder_).empty());
}

// Each case makes writeFile fail in a different place: a missing parent, a folder or an over-long
// name at the target, a trailing slash, an empty path, and a folder without write permission.
INSTANTIATE_TEST_SUITE_P(
    Cases, AtomicFileFailureTest,
    ::testing::Values(
        FailureCase{"missing folder",
                    [](const fs::path& f) { return (f / "no" / "such" / "file").string(); }},
        FailureCase{"target is a folder",
                    [](const fs::path& f) {
                        fs::create_directories(f / "folder" / "inside");
                        return (f / "folder").string();
                    }},
        FailureCase{"name too long",
                    [](const fs::path& f) { return (f / std::string(250, 'n')).string(); }},
        FailureCase{"path names a folder", [](const fs::path& f) { return f.string() + "/"; }},
        FailureCase{"empty path", [](const fs::path&) { return std::string(); }},
        FailureCase{"read-only folder",
                    [](const fs::path& f) {
                        writeText(f / "locked" / "f", "old bytes");
                        // With only read and execute for the owner, files in the folder can be
                        // read, but none can be created, renamed or removed there.
                        fs::permissions(f / "locked",
                                        fs::perms::owner_read | fs::perms::owner_exec);
                        return (f / "locked" / "f").string();
                    },
                    true}),
    td::test::NameFromField());

struct NameCase {
    std::string name;
    std::string fileName;
    bool temporary;
};

// Prints, for example, a.tdtmp-1-000000 is temporary.
void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.fileName << (c.temporary ? " is" : " is not") << " temporary";
}

class TemporaryNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(TemporaryNameTest, RecognisesOnlyOurPattern) {
    EXPECT_EQ(atomicfile::isTemporaryName(GetParam().fileName), GetParam().temporary);
}

// Taken together, the cases ask for a non-empty target, a process id of digits, a dash and exactly
// six letters or digits, with nothing after them.
INSTANTIATE_TEST_SUITE_P(
    Cases, TemporaryNameTest,
    ::testing::Values(NameCase{"settings", "UserDefault.xml.tdtmp-4242-Xa81Qz", true},
                      NameCase{"dotted target", "a.b.c.tdtmp-1-000000", true},
                      NameCase{"old fixed name", "UserDefault.xml.tmp", false},
                      NameCase{"old random name", "UserDefault.xml.tmp-Xa81Qz", false},
                      NameCase{"old pid name", "tarvek3_stage1.tmp4242", false},
                      NameCase{"no target", ".tdtmp-4242-Xa81Qz", false},
                      NameCase{"no pid", "a.tdtmp--Xa81Qz", false},
                      NameCase{"pid not a number", "a.tdtmp-42x-Xa81Qz", false},
                      NameCase{"short random part", "a.tdtmp-42-Xa81Q", false},
                      NameCase{"long random part", "a.tdtmp-42-Xa81Qzz", false},
                      NameCase{"random part not alphanumeric", "a.tdtmp-42-Xa8.Qz", false},
                      NameCase{"text after it", "a.tdtmp-42-Xa81Qz.png", false}),
    td::test::NameFromField());

TEST_F(AtomicFileTest, CleanUpRemovesOnlyStaleTemporariesOfOurPattern) {
    // A reaped child's id stands for a writer that is gone; this process's id stands for one that
    // is alive.
    const pid_t ended = endedProcess();
    const pid_t self = ::getpid();
    struct File {
        fs::path path;
        bool old;
        bool locked;
        bool staysAfterCleanUp;
    };
    // Three files are stale from the start: the ended process's files at the top level and two
    // folders down, and the old unlocked file under this process's id.
    const std::vector<File> files = {
        {folder_ / temporaryName("UserDefault.xml", ended), false, false, false},
        {folder_ / "resources" / "game" / temporaryName("tarvek3_stage1", ended), false, false,
         false},
        // A live process's fresh file may still be renamed.
        {folder_ / temporaryName("live.bin", self), false, false, true},
        // Process ids come back: an old unlocked file is stale whoever has its id now.
        {folder_ / temporaryName("reused.bin", self, "Zz0000"), true, false, false},
        // Under a writer's lock, whatever its age or name.
        {folder_ / temporaryName("writing.bin", self, "Zz0001"), true, true, true},
        {folder_ / temporaryName("writing2.bin", ended, "Zz0002"), false, true, true},
        // Not ours.
        {folder_ / "UserDefault.xml.tmp", true, false, true},
        {folder_ / "notes.tdtmp-1-short", true, false, true},
        // Deeper than the clean-up looks.
        {folder_ / "a" / "b" / "c" / "d" / "e" / temporaryName("deep", ended), false, false, true},
    };
    std::vector<int> locks;
    for (const File& f : files) {
        writeText(f.path, "partial");
        if (f.old) makeOld(f.path);
        if (f.locked) {
            // flock locks belong to the open file description, so the clean-up's own attempt from
            // this same process still finds them held.
            const int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            locks.push_back(fd);
        }
    }
    // A linked folder is not followed (its files belong elsewhere).
    const fs::path elsewhere = folder_.string() + "_elsewhere";
    writeText(elsewhere / temporaryName("linked", ended), "partial");
    // If the clean-up followed this link, it would find a stale file of the ended process and the
    // count would be 4.
    fs::create_directory_symlink(elsewhere, folder_ / "link");

    // The file two folders down is removed, while the one five folders down stays.
    EXPECT_EQ(atomicfile::removeStaleTemporaries(folder_.string()), 3);
    for (const File& f : files) EXPECT_EQ(fs::exists(f.path), f.staysAfterCleanUp) << f.path;
    EXPECT_TRUE(fs::exists(elsewhere / temporaryName("linked", ended)));
    // remove_all on the test folder removes only the link, so the linked folder is removed here.
    fs::remove_all(elsewhere);

    for (int fd : locks) ::close(fd);
    // Closing the descriptors releases the locks. live.bin still stays, being fresh and under a
    // running process's id.
    EXPECT_EQ(atomicfile::removeStaleTemporaries(folder_.string()), 2)
        << "the old file and the ended writer's file once their locks are gone";
    // A folder that does not exist gives a count of 0.
    EXPECT_EQ(atomicfile::removeStaleTemporaries((folder_ / "missing").string()), 0);
}

}  // namespace
