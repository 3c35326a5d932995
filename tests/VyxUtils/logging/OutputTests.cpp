// Console, file and caching outputs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "VyxUtils/Source/Logging/CachingLoggerOutput.h"
#include "VyxUtils/Source/Logging/ConsoleLoggerOutput.h"
#include "VyxUtils/Source/Logging/ContextFilter.h"
#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/Logging/FileLoggerOutput.h"
#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingSetups.h"
#include "tests/VyxUtils/logging/TestOutputs.h"

namespace vyx {
namespace {

namespace stdfs = std::filesystem;

// Builds an immutable shared entry whose time, host and application fields never change, so every
// test can compare complete output lines and only the level, context and message vary.
LogEntryPtr Entry(LogLevel level, const std::string& context, const std::string& message) {
    return std::make_shared<const LogEntry>("2015-03-04T12:34:56+00:00", "00a3f41c.HOST",
                                            "zentra_peer", level, context, message);
}

// Captures what is written to std::cout while it lives.
class CoutCapture {
public:
    // Points std::cout at buffer_ and keeps the old buffer, which the destructor puts back; the
    // tests create the capture after the output and before Write, so only the lines under test are
    // caught.
    CoutCapture() : previous_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(previous_); }
    std::string Text() const { return buffer_.str(); }

private:
    // Declared before previous_ because members are built in declaration order, and the
    // initializer of previous_ already reads buffer_.rdbuf(); with the order swapped it would read
    // a stream that does not exist yet.
    std::stringstream buffer_;
    std::streambuf* previous_;
};

// The tests build whole expected lines from these sequences, so a change in which colour goes
// where shows up as a plain string mismatch.
const std::string kDim = "\033[90m";
const std::string kWhite = "\033[97m";
const std::string kCyan = "\033[96m";
const std::string kYellow = "\033[93m";
const std::string kReset = "\033[0m";

TEST(ConsoleOutputTest, AnsiSequencesOfTheConsoleAttributes) {
    // Pairs of an attribute value and the exact sequence ConsoleWriter::AnsiSequence must return
    // for it; the attribute is streamed into the failure message to name the pair that broke.
    const std::vector<std::pair<unsigned, std::string>> table = {
        {1, "\033[34m"},  {2, "\033[32m"},  {15, "\033[97m"}, {14, "\033[93m"},
        {12, "\033[91m"}, {11, "\033[96m"}, {8, "\033[90m"},  {7, "\033[0m"}};
    for (const auto& [attribute, sequence] : table) {
        EXPECT_EQ(ConsoleWriter::AnsiSequence(attribute), sequence) << attribute;
    }
}

TEST(ConsoleOutputTest, ColouredLineForPlainContext) {
    // The third argument turns colour on; MonoLineAndNoRawText passes false and expects no escape
    // sequences at all.
    ConsoleLoggerOutput output(LOG_LEVEL_INFO, {}, true);
    CoutCapture capture;
    output.Write(Entry(LOG_LEVEL_INFO, "Lobby", "joined"));
    // Expected layout: header in kDim, level in kWhite, context in kWhite inside kDim brackets,
    // then kReset before the message and a single trailing newline.
    EXPECT_EQ(capture.Text(),
              kDim + "2015-03-04T12:34:56+00:00 00a3f41c.HOST zentra_peer: " + kWhite + "INFO" +
                  kDim + " [" + kWhite + "Lobby" + kDim + "] " + kReset + "joined\n");
}

TEST(ConsoleOutputTest, TestContextIsHighlightedThroughout) {
    ConsoleLoggerOutput output(LOG_LEVEL_INFO, {}, true);
    CoutCapture capture;
    output.Write(Entry(LOG_LEVEL_WARNING, "MyTestCase", "careful"));
    // With the context MyTestCase the header, the context and the message all take kCyan in place
    // of kDim and kWhite, WARNING takes kYellow, and kReset moves to after the message.
    EXPECT_EQ(capture.Text(), kCyan + "2015-03-04T12:34:56+00:00 00a3f41c.HOST zentra_peer: " +
                                  kYellow + "WARNING" + kDim + " [" + kCyan + "MyTestCase" + kDim +
                                  "] " + kCyan + "careful" + kReset + "\n");
}

TEST(ConsoleOutputTest, UnknownLevelKeepsTheColourInEffect) {
    ConsoleLoggerOutput output(LOG_LEVEL_INFO, {}, true);
    CoutCapture capture;
    // Level 7 matches no named level, so the text UNKNOWN is written with no sequence of its own.
    output.Write(Entry(7, "Lobby", "m"));
    // The header's kDim stays in effect across UNKNOWN; the next sequence is the kDim that opens
    // the bracket.
    EXPECT_EQ(capture.Text(), kDim +
                                  "2015-03-04T12:34:56+00:00 00a3f41c.HOST zentra_peer: UNKNOWN" +
                                  kDim + " [" + kWhite + "Lobby" + kDim + "] " + kReset + "m\n");
}

TEST(ConsoleOutputTest, MonoLineAndNoRawText) {
    // Colour is off here: the line carries no escape sequences, and WriteRaw adds nothing to the
    // console, so the capture holds only the entry line.
    ConsoleLoggerOutput output(LOG_LEVEL_INFO, {}, false);
    CoutCapture capture;
    output.Write(Entry(LOG_LEVEL_ERROR, "MyTestCase", "failed"));
    output.WriteRaw("raw text\n");
    EXPECT_EQ(capture.Text(),
              "2015-03-04T12:34:56+00:00 00a3f41c.HOST zentra_peer: ERROR [MyTestCase] failed\n");
}

class TempDir {
public:
    TempDir() {
        // Combines the process id with a per-process counter, so TempDirs in one run and test
        // processes running at the same time never share a directory.
        path_ = stdfs::temp_directory_path() /
                ("vyx_logging_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        stdfs::create_directories(path_);
    }
    ~TempDir() {
        // Uses the error_code overload so a failed cleanup in the destructor cannot throw.
        std::error_code ec;
        stdfs::remove_all(path_, ec);
    }
    stdfs::path operator/(const std::string& name) const { return path_ / name; }
    const stdfs::path& Path() const { return path_; }

private:
    // An inline static, so one counter serves every TempDir; it is a plain int and is only read
    // and bumped by the thread that builds a TempDir.
    static inline int counter_ = 0;
    stdfs::path path_;
};

std::string ReadFile(const stdfs::path& path) {
    // Binary mode, so the expected text is compared byte for byte, line endings included.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const stdfs::path& path, const std::string& text) {
    // Writes in binary and truncates; the tests use it to seed a file that the output under test
    // must then truncate or append to.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

TEST(FileOutputTest, TruncateAndAppend) {
    TempDir dir;
    const stdfs::path file = dir / "debug.log";
    const std::string line1 =
        "2015-03-04T12:34:56+00:00 00a3f41c.HOST zentra_peer: DEBUG [Lobby] first\n";

    // This old line is there to show that opening with the truncate flag throws it away.
    WriteFile(file, "old content\n");
    {
        // The last argument is true, so the file is emptied when it is opened.
        FileLoggerOutput output(LOG_LEVEL_DEBUG, {}, file.string(), true);
        output.Write(Entry(LOG_LEVEL_DEBUG, "Lobby", "first"));
        // Written and flushed at once, visible before the output is closed.
        EXPECT_EQ(ReadFile(file), line1);
    }
    {
        // The last argument is false, so the file is appended to; after Reopen, writing goes on at
        // the end and nothing written before is lost.
        FileLoggerOutput output(LOG_LEVEL_DEBUG, {}, file.string(), false);
        output.WriteRaw("raw piece");
        output.Reopen();
        output.Write(Entry(LOG_LEVEL_INFO, "Lobby", "second"));
    }
    // WriteRaw adds no newline, so the raw piece runs straight into the second entry line.
    EXPECT_EQ(ReadFile(file),
              line1 + "raw piece" +
                  "2015-03-04T12:34:56+00:00 00a3f41c.HOST zentra_peer: INFO [Lobby] second\n");
}

TEST(FileOutputTest, UnopenableFileIgnoresWrites) {
    TempDir dir;
    // The directory "missing" is never created, so the file cannot be opened; IsGood reports this,
    // and the writes that follow are dropped without creating anything.
    const stdfs::path file = dir / "missing" / "debug.log";
    FileLoggerOutput output(LOG_LEVEL_DEBUG, {}, file.string(), true);
    EXPECT_FALSE(output.IsGood());
    output.Write(Entry(LOG_LEVEL_INFO, "C", "m"));
    output.WriteRaw("x");
    EXPECT_FALSE(stdfs::exists(file));
}

TEST(FileOutputTest, TwoCoresSharingTheOutputNeverInterleaveLines) {
    TempDir dir;
    const stdfs::path file = dir / "shared.log";
    auto output = std::make_shared<FileLoggerOutput>(LOG_LEVEL_DEBUG, ContextFilterSet(),
                                                     file.string(), true);
    auto callerCore = CreateEmptyLoggingCore();
    callerCore->AddOutput(output);
    auto internalCore = CreateEmptyLoggingCore();
    internalCore->SetOutputs(callerCore->GetOutputs());
    auto callerRoot = std::make_shared<LoggerRoot>(callerCore, "zentra_peer", "00000001.H");
    auto internalRoot = std::make_shared<LoggerRoot>(internalCore, "zentra_peer", "00000001.H");
    // Each thread writes 300 lines of more than 200 bytes, enough that split or mixed lines would
    // be likely to show up.
    constexpr int kLines = 300;
    const std::string payload(200, 'p');
    auto writer = [&](std::shared_ptr<LoggerRoot> root, const char* name) {
        ContextLogger logger(name, root);
        // The index after the payload makes every line distinct, and matching payload plus a space
        // needs the whole payload in one piece.
        for (int i = 0; i < kLines; ++i) logger.Info("%s %d", payload.c_str(), i);
    };
    std::thread a(writer, callerRoot, "Caller");
    std::thread b(writer, internalRoot, "Internal");
    a.join();
    b.join();

    std::ifstream in(file);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        // Each line must hold exactly one of the two full prefixes; a line with pieces of both, or
        // with neither, fails, and the count then catches lines that were lost or merged.
        const bool caller =
            line.find(" zentra_peer: INFO [Caller] " + payload + " ") != std::string::npos;
        const bool internal =
            line.find(" zentra_peer: INFO [Internal] " + payload + " ") != std::string::npos;
        EXPECT_TRUE(caller != internal) << line;
    }
    EXPECT_EQ(count, 2 * kLines);
}

TEST(LoggingSetupTest, ConsoleAndFileSetups) {
    TempDir dir;
    const stdfs::path previous = stdfs::current_path();
    // The setup opens debug.log relative to the working directory, so the test switches into the
    // temporary directory and switches back after the file checks.
    stdfs::current_path(dir.Path());
    WriteFile(dir / "debug.log", "stale\n");
    {
        // With no collector the core holds only the console and file outputs, which the size check
        // relies on.
        SetLogCollector(std::nullopt);
        auto core = CreateConsoleAndFileLoggingCore(true);
        ASSERT_EQ(core->GetOutputs().size(), 2u);    // no collector: console and file only
        EXPECT_EQ(ReadFile(dir / "debug.log"), "");  // truncated when opened
        auto root = std::make_shared<LoggerRoot>(core, "zentra_peer", "00000001.H");
        ContextLogger logger("Setup", root);
        CoutCapture capture;
        // DEBUG is expected in the file but not on the console, while INFO must reach both.
        logger.Debug("file only");
        logger.Info("both");
        logger.WriteRaw("raw");
        const std::string console = capture.Text();
        EXPECT_NE(console.find("both"), std::string::npos);
        EXPECT_EQ(console.find("file only"), std::string::npos);
        EXPECT_NE(console.find("\033["), std::string::npos);  // coloured
    }
    // Read only after the block has ended, once the core and its file output are gone.
    const std::string text = ReadFile(dir / "debug.log");
    EXPECT_NE(text.find("DEBUG [Setup] file only\n"), std::string::npos);
    EXPECT_NE(text.find("INFO [Setup] both\n"), std::string::npos);
    EXPECT_NE(text.find("raw\n"), std::string::npos);
    stdfs::current_path(previous);

    // The second setup has a single console output at INFO, without colour; the root gets an empty
    // application name.
    auto console = CreateConsoleLoggingCore();
    ASSERT_EQ(console->GetOutputs().size(), 1u);
    // The output container is read through begin, since it holds just the one output.
    EXPECT_EQ((*console->GetOutputs().begin())->GetLevel(), LOG_LEVEL_INFO);
    auto root = std::make_shared<LoggerRoot>(console, "", "00000001.H");
    ContextLogger logger("TcpSocket", root);
    CoutCapture capture;
    logger.Info("plain");
    EXPECT_EQ(capture.Text().find("\033["), std::string::npos);  // no colours
    EXPECT_NE(capture.Text().find("INFO [TcpSocket] plain\n"), std::string::npos);
}

// Records writes and raw texts in one sequence; optionally blocks in the
// first write until released. Notes its own destruction in the shared log.
class SequenceOutput : public AbstractLoggerOutput {
public:
    // State shared by the test thread, the caching worker and the output's destructor; every field
    // is guarded by mutex, and changed is signalled on each new item, when a write blocks and on
    // release.
    struct Log {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> items;
        // blocked is set once the first Write has started to wait; release is what lets that Write
        // go on.
        bool blocked = false;
        bool release = false;
    };

    // blockFirst makes the first Write wait for Release; by default the level is TRACE and there
    // are no filters.
    SequenceOutput(std::shared_ptr<Log> log, bool blockFirst, LogLevel level = LOG_LEVEL_TRACE,
                   ContextFilterSet filters = {})
        : AbstractLoggerOutput(level, std::move(filters)),
          log_(std::move(log)),
          block_(blockFirst) {}
    // Destruction goes into the same list as the writes, so the tests can see that the inner
    // output is only released after every queued item has reached it.
    ~SequenceOutput() override { Add("destroyed"); }

    void Write(const LogEntryPtr& entry) override {
        if (block_) {
            // Cleared first so that only one Write ever blocks; only the thread calling Write
            // touches it.
            block_ = false;
            std::unique_lock<std::mutex> lock(log_->mutex);
            log_->blocked = true;
            log_->changed.notify_all();
            // wait gives up the mutex while blocked, so the test can read the log and call
            // Release. The unique_lock ends with the if block, before Add locks the same mutex,
            // which is not recursive.
            log_->changed.wait(lock, [this] { return log_->release; });
        }
        Add("W:" + entry->message);
    }
    void WriteRaw(const std::string& text) override { Add("R:" + text); }

private:
    // Appends under the mutex and wakes every waiter, so each WaitFor predicate is checked again.
    void Add(const std::string& item) {
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->items.push_back(item);
        log_->changed.notify_all();
    }
    std::shared_ptr<Log> log_;
    bool block_;
};

using Items = std::vector<std::string>;

// Returns a copy taken under the lock, so assertions never read the list while the worker is
// adding to it.
Items Snapshot(SequenceOutput::Log& log) {
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.items;
}

// Waits at most ten seconds and returns the predicate's last result, false on timeout, so a hang
// becomes a failed expectation. The predicate runs with the mutex held and may read log fields
// directly.
bool WaitFor(SequenceOutput::Log& log, std::function<bool()> condition) {
    std::unique_lock<std::mutex> lock(log.mutex);
    return log.changed.wait_for(lock, std::chrono::seconds(10), condition);
}

void Release(SequenceOutput::Log& log) {
    // release is set under the mutex before notifying, so the blocked Write cannot miss the
    // wake-up.
    std::lock_guard<std::mutex> lock(log.mutex);
    log.release = true;
    log.changed.notify_all();
}

TEST(CachingOutputTest, DeliversInOrderOnItsThreadAndPassesQueriesThrough) {
    auto log = std::make_shared<SequenceOutput::Log>();
    auto filter = std::make_shared<ContextFilter>(std::set<std::string>{"A"});
    auto inner =
        std::make_shared<SequenceOutput>(log, false, LOG_LEVEL_WARNING, ContextFilterSet{filter});
    {
        // The second argument is the queue maximum and the third the wake threshold, as the later
        // tests use them; both are zero here.
        CachingLoggerOutput caching(inner, 0, 0);
        EXPECT_EQ(caching.GetLevel(), LOG_LEVEL_WARNING);
        // Comparing addresses shows that GetFilters hands back the inner output's own set, not a
        // copy.
        EXPECT_EQ(&caching.GetFilters(), &inner->GetFilters());
        EXPECT_FALSE(caching.Accepts(nullptr));
        // After this the caching output is the only owner, so "destroyed" can only appear when it
        // lets the inner output go.
        inner.reset();
        // The inner output takes WARNING and context A only, yet Write still delivers entries with
        // context C: the level and filter are exposed through the caching output but not applied
        // by Write.
        caching.Write(Entry(2, "C", "one"));
        caching.WriteRaw("two");
        caching.Write(Entry(2, "C", "three"));
        // Woken for every item: delivered without destruction.
        EXPECT_TRUE(WaitFor(*log, [&] { return log->items.size() == 3; }));
    }
    // "destroyed" comes last, after all three items, in the order they were written.
    EXPECT_EQ(Snapshot(*log), (Items{"W:one", "R:two", "W:three", "destroyed"}));
}

TEST(CachingOutputTest, QueueLimitKeepsMaximumPlusOne) {
    auto log = std::make_shared<SequenceOutput::Log>();
    {
        // Queue maximum 2, and the inner output blocks on its first write.
        CachingLoggerOutput caching(std::make_shared<SequenceOutput>(log, true), 2, 0);
        caching.Write(Entry(2, "C", "first"));
        // Waiting until the worker is stuck inside "first" takes that entry out of the queue, so
        // all four writes after it count against the limit.
        ASSERT_TRUE(WaitFor(*log, [&] { return log->blocked; }));  // worker busy with "first"
        for (const char* m : {"a", "b", "c", "d"}) caching.Write(Entry(2, "C", m));
        EXPECT_EQ(caching.GetQueueLength(), 3u);  // "a", "b" and the third, "c"; "d" dropped
        // Released before the scope ends, so the destructor can wait for the worker to deliver a,
        // b and c.
        Release(*log);
    }
    // "d" is missing entirely, which shows it was dropped and not just held back.
    EXPECT_EQ(Snapshot(*log), (Items{"W:first", "W:a", "W:b", "W:c", "destroyed"}));
}

TEST(CachingOutputTest, WakeThresholdHoldsItemsUntilReachedOrDestroyed) {
    auto log = std::make_shared<SequenceOutput::Log>();
    {
        // Wake threshold 3: the worker is only woken once three items are waiting.
        CachingLoggerOutput caching(std::make_shared<SequenceOutput>(log, false), 0, 3);
        caching.Write(Entry(2, "C", "1"));
        caching.WriteRaw("2");
        // The sleep gives the worker time to deliver if it had been woken; an empty log with two
        // items still queued shows both are being held.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(Snapshot(*log).empty());
        EXPECT_EQ(caching.GetQueueLength(), 2u);
        // The third item reaches the threshold, and all three are then delivered.
        caching.Write(Entry(2, "C", "3"));
        EXPECT_TRUE(WaitFor(*log, [&] { return log->items.size() == 3; }));
        caching.Write(Entry(2, "C", "4"));
        caching.Write(Entry(2, "C", "5"));
        // Two more items sit below the threshold again, so the log stays at three until
        // destruction.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(Snapshot(*log).size(), 3u);
    }
    // Destruction delivered the two items below the threshold.
    EXPECT_EQ(Snapshot(*log), (Items{"W:1", "R:2", "W:3", "W:4", "W:5", "destroyed"}));
}

TEST(CachingOutputTest, DestructionWhileDeliveringFinishesBeforeReleasingInner) {
    auto log = std::make_shared<SequenceOutput::Log>();
    // Held in a unique_ptr so the destructor can run on another thread while this thread calls
    // Release.
    auto caching =
        std::make_unique<CachingLoggerOutput>(std::make_shared<SequenceOutput>(log, true), 0, 0);
    caching->Write(Entry(2, "C", "busy"));
    ASSERT_TRUE(WaitFor(*log, [&] { return log->blocked; }));
    caching->Write(Entry(2, "C", "queued 1"));
    caching->WriteRaw("queued 2");
    std::atomic<bool> destroyed{false};
    // The destructor waits for the worker, which is blocked until Release; run on the test thread
    // it would wait for a Release that never comes.
    std::thread destroyer([&] {
        caching.reset();
        destroyed = true;
    });
    // 30 ms gives the destructor time to return if it were not waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(destroyed.load());  // waiting for the worker
    Release(*log);
    destroyer.join();
    // Both queued items arrive after the release, in order, and only then is the inner output
    // destroyed.
    EXPECT_EQ(Snapshot(*log), (Items{"W:busy", "W:queued 1", "R:queued 2", "destroyed"}));
}

}  // namespace
}  // namespace vyx
