// Whole-file reads: every kind of entry a path can hold, read or refused in
// words, never a throw and never a wait on a pipe; the size limit counts what
// is really read.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files/WholeFile.h"

namespace {

namespace fs = std::filesystem;

class WholeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name carries the process id, so two test processes running at once never
        // share a folder. Removing it first clears anything a crashed run with the same id left
        // behind.
        folder_ = fs::temp_directory_path() / ("whole_file_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

// Describes one kind of entry. `bytes` is compared only when `status` is kRead, and `why` only
// when `status` is kUnreadable.
struct EntryCase {
    const char* name;
    // Makes the entry at the path.
    void (*make)(const fs::path& path);
    files::ReadStatus status;
    std::string bytes;  // when read
    std::string why;    // when unreadable
};

TEST_F(WholeFileTest, EachKindOfEntryIsReadOrRefusedInWords) {
    // Built with an explicit length of 5. A plain literal would stop at the embedded NUL, and the
    // 0xff byte would be lost with it.
    const std::string binary("a\0b\xff\n", 5);
    const EntryCase cases[] = {
        {"a file", [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "<root/>\n"; },
         files::ReadStatus::kRead, "<root/>\n", ""},
        {"bytes of every kind",
         [](const fs::path& p) { std::ofstream(p, std::ios::binary).write("a\0b\xff\n", 5); },
         files::ReadStatus::kRead, binary, ""},
        {"an empty file", [](const fs::path& p) { std::ofstream{p}; }, files::ReadStatus::kRead, "",
         ""},
        {"a link to a file",
         [](const fs::path& p) {
             // The target sits beside the link, and the link names it by file name only, so the
             // relative link resolves inside the test folder.
             std::ofstream(p.string() + ".target") << "linked";
             fs::create_symlink(p.filename().string() + ".target", p);
         },
         files::ReadStatus::kRead, "linked", ""},
        {"nothing", [](const fs::path&) {}, files::ReadStatus::kMissing, "", ""},
        {"a link to nothing", [](const fs::path& p) { fs::create_symlink("nowhere", p); },
         files::ReadStatus::kMissing, "", ""},
        {"a path through a file",
         [](const fs::path& p) { std::ofstream(p.parent_path() / "plain") << "x"; },
         files::ReadStatus::kMissing, "", ""},
        {"a folder",
         [](const fs::path& p) {
             // The folder holds a file, so the refusal does not depend on the folder being empty.
             fs::create_directories(p);
             std::ofstream(p / "inside") << "x";
         },
         files::ReadStatus::kUnreadable, "", "it is a folder"},
        {"a pipe with no writer",
         [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         files::ReadStatus::kUnreadable, "", "it is not a regular file"},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path entry = folder_ / c.name;
        // This case reads plain/settings.xml, where `plain` is a regular file. The path passes
        // through a file, and the read is expected to report it as missing.
        const fs::path path = std::string(c.name) == "a path through a file"
                                  ? folder_ / "plain" / "settings.xml"
                                  : entry;
        c.make(path);
        // `text` starts non-empty, so the later check that a refused read leaves it empty shows
        // that readWholeFile clears the output itself.
        std::string text = "left over";
        std::string why;
        ASSERT_NO_THROW(EXPECT_EQ(files::readWholeFile(path.string(), text, &why), c.status));
        if (c.status == files::ReadStatus::kRead) {
            EXPECT_EQ(text, c.bytes);
        } else {
            EXPECT_EQ(text, "") << "nothing is kept of a refused read";
        }
        if (c.status == files::ReadStatus::kUnreadable) {
            EXPECT_EQ(why, c.why);
        }
        // The byte overload is checked the same way: its vector starts with 1, 2, 3 and must come
        // back empty on refusal. For the pipe case, opening a FIFO that has no writer blocks under
        // POSIX unless done non-blocking, so a wait in either overload would hang the loop here.
        std::vector<uint8_t> bytes{1, 2, 3};
        EXPECT_EQ(files::readWholeFile(path.string(), bytes), c.status) << "the byte form";
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
                  c.status == files::ReadStatus::kRead ? c.bytes : "");
    }
}

// An entry the process may not open: said with the system's reason. The
// superuser opens anything, so as the superuser the read runs in a child
// process that has become an unprivileged user.
TEST_F(WholeFileTest, AFileThatMayNotBeOpenedIsRefusedWithTheSystemsReason) {
    const fs::path path = folder_ / "private.xml";
    std::ofstream(path) << "<secret/>";
    // With no permission bits set, even the owner cannot open the file, unless the process is the
    // superuser.
    fs::permissions(path, fs::perms::none);
    const auto refusedInWords = [&] {
        std::string text;
        std::string why;
        return files::readWholeFile(path.string(), text, &why) == files::ReadStatus::kUnreadable &&
               why == "Permission denied" && text.empty();
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(refusedInWords());
        return;
    }
    // The child reports its result through its exit status: 0 means refused as expected, 1 means
    // any other result, and 2 means it could not drop privileges.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        // The group ids must be changed first, because once the user id is no longer 0 the process
        // may no longer change them.
        if (::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(2);
        ::_exit(refusedInWords() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "the child could not become an unprivileged user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "not refused with the system's reason";
}

// The limit holds for what is read, not for the size the system reports: a
// file under /proc says 0 bytes and has more.
TEST_F(WholeFileTest, TheSizeLimitCountsTheBytesReallyRead) {
    const fs::path path = folder_ / "sized";
    std::ofstream(path, std::ios::binary) << std::string(100, 'x');
    std::string text;
    std::string why;
    // The limit is inclusive: a 100-byte file passes a limit of 100 and is refused at 99. The
    // limit's value appears in the reason.
    EXPECT_EQ(files::readWholeFile(path.string(), text, &why, 100), files::ReadStatus::kRead);
    EXPECT_EQ(text.size(), 100u);
    EXPECT_EQ(files::readWholeFile(path.string(), text, &why, 99), files::ReadStatus::kUnreadable);
    EXPECT_EQ(why, "it is larger than 99 bytes");
    EXPECT_TRUE(text.empty());

    // `/proc/self/cmdline` reports a size of 0 but yields the program's command line when read.
    // Its refusal at a limit of 1 therefore proves the count comes from the bytes actually read.
    ASSERT_EQ(fs::file_size("/proc/self/cmdline"), 0u) << "the system reports no size";
    EXPECT_EQ(files::readWholeFile("/proc/self/cmdline", text, &why), files::ReadStatus::kRead);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(files::readWholeFile("/proc/self/cmdline", text, &why, 1),
              files::ReadStatus::kUnreadable);
    EXPECT_EQ(why, "it is larger than 1 bytes");
}

}  // namespace
