// The save-state stream's framing and bounds, and stage snapshot files.
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/RuntimeLog.h"
#include "Emulator/runtime/StateStream.h"
#include "tests/support/CaseNames.h"
#include "tests/support/runtime/FakeDriver.h"

namespace emu::test {
namespace {

namespace fs = std::filesystem;

// fieldBytes is how many single bytes go inside the block. expectedLength is what endBlock must
// return after rounding up to a multiple of four.
struct PadCase {
    int fieldBytes;
    int expectedLength;
};

void PrintTo(const PadCase& c, std::ostream* os) {
    *os << c.fieldBytes << " field bytes -> length " << c.expectedLength;
}

class BlockPadding : public ::testing::TestWithParam<PadCase> {};

// The leading byte sets the block start at offset 1, so the padding is counted from the block and
// not from the buffer. For 5 field bytes the fields end at offset 6, endBlock returns 8 and used
// is 9. Offsets 6 to 8 keep the 0xA5 fill, which shows that padding moves the cursor without
// writing. The reader repeats the same steps and must report the same length without failing.
TEST_P(BlockPadding, CursorSkipsToAMultipleOfFourWithoutWriting) {
    const PadCase c = GetParam();
    std::array<uint8_t, 64> buf;
    buf.fill(0xA5);
    StateStreamWriter w(buf.data(), buf.size());
    w.u8(0x01);  // a block need not start at the buffer start
    const uint8_t* block = *w.cursor();
    for (int i = 0; i < c.fieldBytes; ++i) w.u8(0);
    EXPECT_EQ(w.endBlock(block), c.expectedLength);
    EXPECT_EQ(w.used(), 1u + static_cast<std::size_t>(c.expectedLength));
    for (int i = 1 + c.fieldBytes; i < 1 + c.expectedLength; ++i) EXPECT_EQ(buf[i], 0xA5) << i;

    StateStreamReader r(buf.data(), buf.size());
    r.u8();
    const uint8_t* rblock = *r.cursor();
    for (int i = 0; i < c.fieldBytes; ++i) r.u8();
    EXPECT_EQ(r.endBlock(rblock), c.expectedLength);
    EXPECT_TRUE(r.ok());
}

// The rows cover an empty block (0 stays 0), exact multiples that need no padding (4, 16), and
// lengths just past a multiple (1→4, 5→8, 13→16).
INSTANTIATE_TEST_SUITE_P(Table, BlockPadding,
                         ::testing::Values(PadCase{0, 0}, PadCase{1, 4}, PadCase{4, 4},
                                           PadCase{5, 8}, PadCase{13, 16}, PadCase{16, 16}),
                         [](const ::testing::TestParamInfo<PadCase>& info) {
                             // Each row has its own fieldBytes, so names built from it never
                             // clash.
                             return "Fields" + std::to_string(info.param.fieldBytes);
                         });

// Each value is stored low byte first in its own width, with no alignment between values, so 4 + 2
// + 1 + 4 gives 11 bytes.
TEST(StateStream, ValuesAreLittleEndianInTheirWidth) {
    std::array<uint8_t, 16> buf{};
    StateStreamWriter w(buf.data(), buf.size());
    w.u32(0x11223344);
    w.u16(0x5566);
    w.u8(0x77);
    // appendFrameCounter moves a raw pointer and not the writer, so the pointer is set by hand to
    // buf + 7, just after the u8.
    uint8_t* cursor = buf.data() + w.used();
    appendFrameCounter(&cursor, 0xAABBCCDD);
    EXPECT_EQ(
        std::vector<uint8_t>(buf.begin(), buf.begin() + 11),
        (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x77, 0xDD, 0xCC, 0xBB, 0xAA}));
    StateStreamReader r(buf.data(), 11);
    EXPECT_EQ(r.u32(), 0x11223344u);
    EXPECT_EQ(r.u16(), 0x5566u);
    EXPECT_EQ(r.u8(), 0x77u);
    const uint8_t* rc = *r.cursor();
    EXPECT_EQ(readFrameCounter(&rc), 0xAABBCCDDu);
}

// The capacity is 6 while the array holds 8, so bytes past the capacity can be checked. The second
// u32 would need offsets 4 to 7 and is refused whole: used stays 4 and offsets 4 and 5 keep 0xEE,
// so nothing is written partway.
TEST(StateStream, WriterRefusesToRunPastItsCapacity) {
    std::array<uint8_t, 8> buf;
    buf.fill(0xEE);
    StateStreamWriter w(buf.data(), 6);
    w.u32(1);
    w.u32(2);  // 4 more do not fit in 6
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(w.used(), 4u);
    EXPECT_EQ(buf[4], 0xEE);
    EXPECT_EQ(buf[5], 0xEE);
    w.u8(3);  // once failed, stays failed and writes nothing
    EXPECT_EQ(buf[4], 0xEE);
}

// 1 + 4 = 5 bytes fit exactly in 5, but rounding the block up to 8 would go 3 bytes past the
// capacity, and that padding alone fails the stream.
TEST(StateStream, PaddingPastTheCapacityFailsTheStream) {
    std::array<uint8_t, 5> buf{};
    StateStreamWriter w(buf.data(), buf.size());
    const uint8_t* block = *w.cursor();
    w.u8(1);
    w.u32(2);
    w.endBlock(block);  // would need 8 bytes
    EXPECT_FALSE(w.ok());
}

// After 4 of the 5 bytes, a second u32 has only 1 byte left. It returns 0, fails the stream and
// leaves consumed at 4. The next bytes call returns false and leaves out unchanged, and atEnd is
// false because the stream stopped short of its 5 bytes.
TEST(StateStream, ReaderFailsCleanlyOnAShortBuffer) {
    const std::array<uint8_t, 5> buf{1, 2, 3, 4, 5};
    StateStreamReader r(buf.data(), buf.size());
    EXPECT_EQ(r.u32(), 0x04030201u);
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.consumed(), 4u);
    uint8_t out[2] = {9, 9};
    EXPECT_FALSE(r.bytes(out, 2));
    EXPECT_EQ(out[0], 9);
    EXPECT_FALSE(r.atEnd());
}

// The shared constant and the fake driver's default bound must agree.
TEST(StateStream, BoundIsTenMillionBytes) {
    FakeDriver d;
    EXPECT_EQ(kMaxStateSize, 10000000);
    EXPECT_EQ(d.maxStateSize(), 10000000);
}

// --- Snapshot files -----------------------------------------------------------------------

class Snapshots : public ::testing::Test {
protected:
    // The directory is named after the process id and the test, so tests and processes running at
    // the same time never share files. It is cleared first to drop files left by an earlier run.
    // Saves resolve into it through the writable-directory override, and log lines are gathered
    // into lines under the mutex.
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("emu_runtime_snap_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        setWritableDirectoryOverride(dir.string());
        // The sink in place before the test is kept so that TearDown can put it back.
        previousSink = setRuntimeLogSink([this](const std::string& l) {
            std::lock_guard<std::mutex> lock(m);
            lines.push_back(l);
        });
        host = std::make_unique<EmulatorHost>(
            EmulatorHost::Options{&commands, &events, &online, false});
        host->setDriver(&driver);
        online.netplay = &netplay;
    }
    void TearDown() override {
        // The host is released before its log sink and writable directory are put back and
        // removed.
        host.reset();
        setRuntimeLogSink(previousSink);
        setWritableDirectoryOverride("");
        fs::remove_all(dir);
    }
    // Returns true if any captured log line contains part.
    bool logged(const std::string& part) {
        std::lock_guard<std::mutex> lock(m);
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    // Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector.
    std::vector<uint8_t> fileBytes(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // Parent folders are created first so a test can place a file at the nested snapshot path.
    void writeFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
        fs::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    fs::path dir;
    EmuCommandQueue commands;
    EmuEventQueue events;
    OfflineNetplayHost netplay{&events};
    OnlineServices online;
    FakeDriver driver;
    std::unique_ptr<EmulatorHost> host;
    RuntimeLogSink previousSink;
    std::mutex m;
    std::vector<std::string> lines;
};

// A relative path: saves and the existence check resolve it under the writable directory, as the
// tests show by reading dir / kSnapshot.
const char* const kSnapshot = "resources/game/tarvek3_stage3";

// RAM is filled with 0x10 + i, so ram[12] is 0x1C. The counter is stored low byte first, so the
// file starts with 0x04. Every byte from 4 + kRamSize to the saved size must be zero. Only the
// target file may remain in its folder.
TEST_F(Snapshots, RoundTripThroughTheWritableFolder) {
    driver.machineCounter = 0x01020304;
    for (int i = 0; i < FakeDriver::kRamSize; ++i) driver.ram[i] = static_cast<uint8_t>(0x10 + i);
    ASSERT_TRUE(host->saveStateFile(kSnapshot));

    const fs::path file = dir / kSnapshot;
    const std::vector<uint8_t> bytes = fileBytes(file);
    ASSERT_EQ(static_cast<int>(bytes.size()), FakeDriver::savedSize());
    EXPECT_EQ(bytes[0], 0x04);
    for (int i = 4 + FakeDriver::kRamSize; i < FakeDriver::savedSize(); ++i)
        EXPECT_EQ(bytes[static_cast<std::size_t>(i)], 0x00) << i;  // padding of a zeroed buffer
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path().filename(), "tarvek3_stage3");  // no temporary file left

    // The same machine saved again gives the same bytes.
    ASSERT_TRUE(host->saveStateFile(kSnapshot));
    EXPECT_EQ(fileBytes(file), bytes);

    // The machine is cleared before loading, so the counter and RAM seen afterwards can only come
    // from the file.
    driver.machineCounter = 0;
    std::fill(std::begin(driver.ram), std::end(driver.ram), 0);
    ASSERT_TRUE(host->loadStateFile(kSnapshot));
    EXPECT_EQ(driver.machineCounter, 0x01020304u);
    EXPECT_EQ(driver.ram[12], 0x1C);
}

TEST_F(Snapshots, WrittenSnapshotIsSeenByTheExistenceCheck) {
    // stateFileExists is static and needs no host, but it finds the file the host wrote in the
    // writable directory.
    EXPECT_FALSE(EmulatorHost::stateFileExists(kSnapshot));
    ASSERT_TRUE(host->saveStateFile(kSnapshot));
    EXPECT_TRUE(EmulatorHost::stateFileExists(kSnapshot));
}

TEST_F(Snapshots, MissingSnapshotFailsAndLogsItsPath) {
    // A load of a missing snapshot returns false and logs a line naming the file.
    EXPECT_FALSE(host->loadStateFile("resources/game/tarvek1_stage9"));
    EXPECT_TRUE(logged("tarvek1_stage9"));
}

struct BadFileCase {
    const char* name;
    int delta;  // bytes added to (or removed from) a good file
};

void PrintTo(const BadFileCase& c, std::ostream* os) {
    *os << c.name;
}

// Reuses the snapshot fixture, with the test cases supplied as parameters.
class BadSnapshots : public Snapshots, public ::testing::WithParamInterface<BadFileCase> {};

// A good snapshot is edited: a negative delta trims bytes from the end and a positive delta
// appends 0x5A bytes. The load must fail and the counter must stay 99, so a rejected file leaves
// the machine untouched.
TEST_P(BadSnapshots, ShortOrForeignFileIsRejectedAndTheMachineKept) {
    driver.machineCounter = 7;
    ASSERT_TRUE(host->saveStateFile(kSnapshot));
    std::vector<uint8_t> bytes = fileBytes(dir / kSnapshot);
    const int delta = GetParam().delta;
    if (delta < 0) {
        bytes.resize(bytes.size() - static_cast<std::size_t>(-delta));
    } else {
        bytes.insert(bytes.end(), static_cast<std::size_t>(delta), 0x5A);
    }
    writeFile(dir / kSnapshot, bytes);
    driver.machineCounter = 99;
    EXPECT_FALSE(host->loadStateFile(kSnapshot));
    EXPECT_EQ(driver.machineCounter, 99u);
}

// The rows cut 3 bytes, cut 20 bytes, and add 4 bytes.
INSTANTIATE_TEST_SUITE_P(Table, BadSnapshots,
                         ::testing::Values(BadFileCase{"Truncated", -3}, BadFileCase{"Empty", -20},
                                           BadFileCase{"Longer", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// A board with a small state bound, to show that a file beyond the bound is
// never read into memory or passed on.
class SmallBoard : public FakeDriver {
public:
    int maxStateSize() override { return 16; }
    // Counts loadState calls, so the test can show that the refused file never reached the driver.
    bool loadState(const uint8_t* data, int size, int a, int b) override {
        ++loads;
        return FakeDriver::loadState(data, size, a, b);
    }
    int loads = 0;
};

// A 17-byte file is one byte over the bound of 16. The load fails without calling the driver, and
// the log reports the size.
TEST_F(Snapshots, FileLargerThanTheBoardsBoundIsRefused) {
    SmallBoard small;
    host->setDriver(&small);
    writeFile(dir / kSnapshot, std::vector<uint8_t>(17, 0));
    EXPECT_FALSE(host->loadStateFile(kSnapshot));
    EXPECT_EQ(small.loads, 0);
    EXPECT_TRUE(logged("17 bytes"));
}

// A full path is read as given. Renaming the saved file there shows the load does not look in the
// writable folder.
TEST_F(Snapshots, ShippedSnapshotIsReadFromTheGivenPath) {
    driver.machineCounter = 5;
    ASSERT_TRUE(host->saveStateFile(kSnapshot));
    const fs::path shipped = dir / "shipped_copy";
    fs::rename(dir / kSnapshot, shipped);
    driver.machineCounter = 0;
    EXPECT_TRUE(host->loadStateFile(shipped.c_str()));
    EXPECT_EQ(driver.machineCounter, 5u);
}

TEST_F(Snapshots, UnwritableTargetFailsWithoutLeavingFiles) {
    // A directory where the file should go: the rename cannot replace it.
    fs::create_directories(dir / kSnapshot);
    // The save fails, and the folder holds only that directory, with no temporary file left beside
    // it.
    EXPECT_FALSE(host->saveStateFile(kSnapshot));
    for (const auto& entry : fs::directory_iterator((dir / kSnapshot).parent_path()))
        EXPECT_EQ(entry.path().filename(), "tarvek3_stage3");
}

// resourcePath prefixes resources/game/. writableDirectory returns the override with a trailing
// slash and has created it by the time it returns. writablePath joins a name onto it.
TEST(Paths, ResourceAndWritablePaths) {
    initResourcePath();
    EXPECT_EQ(resourcePath("tarvek1_stage1"), "resources/game/tarvek1_stage1");
    const fs::path dir =
        fs::temp_directory_path() / ("emu_runtime_paths_" + std::to_string(::getpid()));
    setWritableDirectoryOverride((dir / "w").string());
    EXPECT_EQ(writableDirectory(), (dir / "w").string() + "/");
    EXPECT_TRUE(fs::is_directory(dir / "w"));
    EXPECT_EQ(writablePath("achievements"), (dir / "w").string() + "/achievements");
    setWritableDirectoryOverride("");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace emu::test
