// The resource archive reader against hand-made zip files whose entries lie
// about themselves: a declared size the data does not fill, a wrong checksum,
// a size over the limit. Such an entry is refused with a message naming it,
// the file is read from disk instead, and the reader's memory follows the
// bytes really stored, not the size an entry declares.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include "cocos2dx/common/shell/BriskoFileUtilsWin32.h"
#include "tests/cocos2dx/shell/ShellFixture.h"
#include "tests/support/CaseNames.h"

namespace {

constexpr uint32_t kHalfGiB = 512u * 1024 * 1024;

// One entry of a hand-made archive. `stored` is what the archive holds (raw
// or deflated as `method` says); the header fields say whatever the case
// wants them to say.
struct CraftedEntry {
    std::string name;
    uint16_t method = 0;  // 0 stored, 8 deflated
    std::vector<uint8_t> stored;
    uint32_t crc = 0;
    uint32_t declaredSize = 0;
};

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A one-entry zip file: local header, data, central directory, end record.
std::vector<uint8_t> craftZip(const CraftedEntry& e) {
    std::vector<uint8_t> out;
    auto header = [&](bool central) {
        put32(out, central ? 0x02014b50 : 0x04034b50);
        if (central) put16(out, 20);  // made by
        put16(out, 20);               // needed to extract
        put16(out, 0);                // flags
        put16(out, e.method);
        put16(out, 0);     // time
        put16(out, 0x21);  // date: 1980-01-01
        put32(out, e.crc);
        put32(out, static_cast<uint32_t>(e.stored.size()));
        put32(out, e.declaredSize);
        put16(out, static_cast<uint32_t>(e.name.size()));
        put16(out, 0);  // extra field
        if (central) {
            put16(out, 0);  // comment
            put16(out, 0);  // disk
            put16(out, 0);  // internal attributes
            put32(out, 0);  // external attributes
            put32(out, 0);  // local header offset
        }
        out.insert(out.end(), e.name.begin(), e.name.end());
    };
    header(false);
    out.insert(out.end(), e.stored.begin(), e.stored.end());
    const uint32_t centralStart = static_cast<uint32_t>(out.size());
    header(true);
    const uint32_t centralSize = static_cast<uint32_t>(out.size()) - centralStart;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, 1);
    put16(out, 1);
    put32(out, centralSize);
    put32(out, centralStart);
    put16(out, 0);
    return out;
}

std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

uint32_t crcOf(const std::vector<uint8_t>& bytes) {
    return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Raw deflate, as zip entries hold it.
std::vector<uint8_t> deflateRaw(const std::vector<uint8_t>& bytes) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY),
              Z_OK);
    std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(bytes.size())));
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The file's peak resident size so far, in KiB (VmHWM).
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// How far `work` raises the peak resident size, in KiB, measured in a forked
// child so that nothing else the test process did counts; -1 when it cannot
// be measured.
long peakGrowthKiB(const std::function<void()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // A forked child starts with its current size as its peak; resetting
        // the peak as well keeps the measure honest on any kernel.
        if (FILE* reset = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", reset);
            std::fclose(reset);
        }
        const long before = peakResidentKiB();
        work();
        const long after = peakResidentKiB();
        const long growth = before < 0 || after < 0 ? -1 : after - before;
        ssize_t wrote = ::write(fds[1], &growth, sizeof growth);
        ::_exit(wrote == sizeof growth ? 0 : 1);
    }
    ::close(fds[1]);
    long growth = -1;
    if (pid < 0 || ::read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    ::close(fds[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    return growth;
}

struct BrokenEntryCase {
    const char* name;
    CraftedEntry entry;
    // What the refusal message must say.
    const char* because;
};

void PrintTo(const BrokenEntryCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<BrokenEntryCase> brokenEntryCases() {
    const std::vector<uint8_t> hello = bytesOf("hello");
    const std::string path = "resources/big.bin";
    return {
        {"StoredDeclaresHalfAGiB",
         {path, 0, hello, crcOf(hello), kHalfGiB},
         "holds 5 bytes but declares 536870912"},
        {"DeflatedDeclaresHalfAGiB",
         {path, 8, deflateRaw(hello), crcOf(hello), kHalfGiB},
         "holds 5 bytes but declares 536870912"},
        {"DeclaresOneByteMore", {path, 0, hello, crcOf(hello), 6}, "holds 5 bytes but declares 6"},
        {"CorruptDeflatedData",
         {path, 8, std::vector<uint8_t>(8, 0xFF), crcOf(hello), 5},
         "corrupt data after 0 bytes"},
        {"WrongChecksum", {path, 0, hello, crcOf(hello) ^ 1u, 5}, "fails its checksum"},
        {"DeclaresOverTheLimit",
         {path, 0, hello, crcOf(hello), kHalfGiB + 1},
         "more than the 536870912 allowed"},
    };
}

class ArchiveBrokenEntryTest : public shelltest::ShellFixture,
                               public ::testing::WithParamInterface<BrokenEntryCase> {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        const std::vector<uint8_t> zip = craftZip(GetParam().entry);
        archiveSize_ = zip.size();
        write("resources/datas", std::string(zip.begin(), zip.end()));
        files_.setArchivePath("resources/datas");
    }
    size_t archiveSize_ = 0;
};

TEST_P(ArchiveBrokenEntryTest, IsRefusedWithAClearErrorAndReadFromDisk) {
    EXPECT_FALSE(files_.getFileData("resources/big.bin").has_value());
    EXPECT_NE(files_.lastArchiveError().find("resources/big.bin"), std::string::npos)
        << files_.lastArchiveError();
    EXPECT_NE(files_.lastArchiveError().find(GetParam().because), std::string::npos)
        << files_.lastArchiveError();

    // The loose file stands in for the broken entry.
    write("resources/big.bin", "disk");
    files_.clearNotInArchive();
    auto bytes = files_.getFileData("resources/big.bin");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "disk");
}

// A tiny archive declaring a huge entry costs about one read chunk, not what
// it declares.
TEST_P(ArchiveBrokenEntryTest, CostsMemoryForTheBytesStoredNotTheSizeDeclared) {
    ASSERT_LT(archiveSize_, 200u);
    constexpr long kBoundKiB = 4 * 1024;
    long growth = peakGrowthKiB([&] { files_.getFileData("resources/big.bin"); });
    ASSERT_GE(growth, 0) << "cannot measure the peak resident size";
    EXPECT_LT(growth, kBoundKiB) << "reading a " << archiveSize_ << "-byte archive";
}

INSTANTIATE_TEST_SUITE_P(Entries, ArchiveBrokenEntryTest, ::testing::ValuesIn(brokenEntryCases()),
                         td::test::NameFromField());

class ArchiveReaderTest : public shelltest::ShellFixture {};

// Entries larger than a read chunk (and of sizes that do not fill the last
// one) come back whole, from stored and deflated entries alike.
TEST_F(ArchiveReaderTest, LargeEntriesAreReadWholeAcrossChunks) {
    std::vector<uint8_t> big(200 * 1024 + 17);
    uint32_t x = 1;
    for (auto& b : big) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 24);
    }
    std::string zipPath = root_ + "resources/datas";
    std::filesystem::create_directories(root_ + "resources");
    zipFile zip = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (int method : {0, Z_DEFLATED}) {
        zip_fileinfo info{};
        std::string name = method == 0 ? "resources/stored.bin" : "resources/deflated.bin";
        ASSERT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                        method, Z_DEFAULT_COMPRESSION, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, big.data(), static_cast<unsigned>(big.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    files_.setArchivePath("resources/datas");

    for (const char* name : {"resources/stored.bin", "resources/deflated.bin"}) {
        SCOPED_TRACE(name);
        auto bytes = files_.getFileData(name);
        ASSERT_TRUE(bytes.has_value()) << files_.lastArchiveError();
        EXPECT_TRUE(*bytes == big);
    }
    EXPECT_EQ(files_.lastArchiveError(), "");
}

}  // namespace
