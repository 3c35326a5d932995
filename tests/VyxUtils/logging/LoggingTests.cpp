// Logging core dispatch, context filters, log-line and syslog-line texts,
// logger roots, scoped roots and context loggers.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "VyxUtils/Source/Logging/ContextFilter.h"
#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/Logging/LogFormat.h"
#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingCore.h"
#include "VyxUtils/Source/Logging/LoggingSetups.h"
#include "VyxUtils/Source/base/Errors.h"
#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/records/Constants.h"
#include "tests/VyxUtils/logging/TestOutputs.h"

namespace vyx {
namespace {

using test::RecordingOutput;

// 2015-03-04T12:34:56.123456 UTC.
constexpr std::uint64_t kTimeWithFraction = 1425472496123456ull;
// Tests the path from a ContextLogger through its LoggerRoot, or a scoped root that adds a scope
// prefix, to a logging core that hands one shared record to every output whose level threshold it
// meets. The core tracks which context loggers are alive, so context filters match by the name a
// logger registered with, and it skips reading the clock and building a record when no output
// would take the level. Raw text goes only to outputs at DEBUG or lower. Fixtures install a manual
// or counting clock for time text and read counts, and RecordingOutput keeps what each output
// received.
constexpr std::uint64_t kTimeWhole = 1425472496000000ull;

// clock_ is declared before installed_, so the provider is installed after the clock exists and
// removed before the clock is destroyed.
class LoggingTest : public ::testing::Test {
protected:
    ManualTimeProvider clock_{TimePoint(kTimeWithFraction)};
    ScopedTimeProvider installed_{&clock_};
};

TEST(LogFormatTest, LevelNames) {
    const std::vector<std::pair<LogLevel, std::string>> table = {
        {0, "TRACE"}, {1, "DEBUG"},   {2, "INFO"},     {3, "WARNING"}, {4, "ERROR"},
        {5, "FATAL"}, {6, "UNKNOWN"}, {-1, "UNKNOWN"}, {9, "UNKNOWN"}};
    // Levels 0 to 5 have names; 6, 9 and -1 all give UNKNOWN.
    for (const auto& [level, name] : table) EXPECT_EQ(GetLogLevelName(level), name) << level;
}

TEST(LogFormatTest, GoldenLogAndSyslogLines) {
    const LogEntry warning("2015-03-04T12:34:56+00:00", "00a3f41c.HOST", "zentra_peer", 3, "Foo",
                           "bar");
    // A log line is time, instance id, root name and a colon, then level, the context in brackets
    // and the message, ended by a newline; the syslog forms add the <134> prefix, the datagram
    // without the newline and the stream form with it.
    EXPECT_EQ(FormatLogLine(warning),
              "2015-03-04T12:34:56+00:00 00a3f41c.HOST zentra_peer: WARNING [Foo] bar\n");
    EXPECT_EQ(FormatSyslogLine(warning),
              "<134>2015-03-04T12:34:56+00:00 00a3f41c.HOST zentra_peer: WARNING [Foo] bar");
    EXPECT_EQ(FormatSyslogStreamLine(warning),
              "<134>2015-03-04T12:34:56+00:00 00a3f41c.HOST zentra_peer: WARNING [Foo] bar\n");

    // Priority 134 for every level, including ERROR, FATAL and unknown ones.
    for (LogLevel level : {0, 4, 5, 9}) {
        const LogEntry e("T", "I", "R", level, "C", "M");
        EXPECT_EQ(FormatSyslogLine(e),
                  std::string("<134>T I R: ") + GetLogLevelName(level) + " [C] M");
    }
}

TEST(LogFormatTest, StreamLineIsBoundedWhileDatagramIsNot) {
    const std::string longMessage(3000, 'x');
    const LogEntry e("T", "I", "R", 2, "C", longMessage);
    EXPECT_EQ(FormatSyslogLine(e).size(), std::string("<134>T I R: INFO [C] ").size() + 3000);
    const std::string stream = FormatSyslogStreamLine(e);
    // The stream form is cut to 2047 characters in all, keeping the start of the line, while the
    // datagram keeps the whole 3000-character message.
    EXPECT_EQ(stream.size(), 2047u);
    EXPECT_EQ(stream.rfind("<134>T I R: INFO [C] x", 0), 0u);
}

TEST_F(LoggingTest, RecordCarriesAllFieldsAndTimeText) {
    auto core = CreateEmptyLoggingCore();
    auto out = std::make_shared<RecordingOutput>(LOG_LEVEL_TRACE);
    core->AddOutput(out);
    auto root = std::make_shared<LoggerRoot>(core, "zentra_peer", "00a3f41c.HOST");
    ContextLogger logger("LobbyCreateOperation", root);

    // Level methods format their arguments printf-style.
    logger.Info("created %d of %s", 2, "lobbies");
    clock_.Set(TimePoint(kTimeWhole));
    logger.Warning("whole");
    clock_.Set(TimePoint(kTimeWhole + 5));
    logger.Debug("five");

    const auto entries = out->Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(FormatLogLine(*entries[0]),
              "2015-03-04T12:34:56.123456+00:00 00a3f41c.HOST zentra_peer: INFO "
              "[LobbyCreateOperation] created 2 of lobbies\n");
    // The fraction is printed as six digits when present and left out on a whole second, so
    // kTimeWhole plus 5 microseconds shows .000005.
    EXPECT_EQ(entries[1]->time, "2015-03-04T12:34:56+00:00");
    EXPECT_EQ(entries[2]->time, "2015-03-04T12:34:56.000005+00:00");
    EXPECT_EQ(entries[2]->level, LOG_LEVEL_DEBUG);
}

TEST_F(LoggingTest, LevelDispatchSharesOneRecord) {
    auto core = CreateEmptyLoggingCore();
    auto info = std::make_shared<RecordingOutput>(LOG_LEVEL_INFO);
    auto trace = std::make_shared<RecordingOutput>(LOG_LEVEL_TRACE);
    // A threshold of 10 is above every level logged here, so this output sees nothing, while level
    // 9 reaches the other two.
    auto high = std::make_shared<RecordingOutput>(10);
    core->SetOutputs({info, trace, high});
    auto root = std::make_shared<LoggerRoot>(core, "r", "id");
    ContextLogger logger("L", root);

    logger.Debug("d");
    logger.Warning("w");
    logger.Log(9, "nine");

    EXPECT_EQ(info->Messages(), (std::vector<std::string>{"w", "nine"}));
    EXPECT_EQ(trace->Messages(), (std::vector<std::string>{"d", "w", "nine"}));
    EXPECT_TRUE(high->Messages().empty());
    // The same record object reaches every output.
    EXPECT_EQ(info->Entries()[0].get(), trace->Entries()[1].get());
    EXPECT_STREQ(GetLogLevelName(trace->Entries()[2]->level), "UNKNOWN");
}

// A clock that counts its reads: a core without outputs must not read it.
class CountingClock : public ITimeProvider {
public:
    // Counts each call so tests can tell whether a log call got as far as stamping a record.
    TimePoint GetTime() override {
        ++reads;
        return TimePoint(kTimeWhole);
    }
    int reads = 0;
};

// An empty core under a clock that counts its reads, with one context logger.
class CountedCore : public ::testing::Test {
protected:
    CountingClock clock;
    // Members are built in declaration order: the clock is installed before the core and root
    // exist, and the logger, destroyed first, goes before the root and core it uses.
    ScopedTimeProvider installed{&clock};
    LoggingCorePtr core = CreateEmptyLoggingCore();
    std::shared_ptr<LoggerRoot> root = std::make_shared<LoggerRoot>(core, "r", "id");
    ContextLogger logger{"L", root};
};

TEST_F(CountedCore, NoOutputsNoClockReadNoRecord) {
    // With no outputs even FATAL and raw text return before reading the clock.
    logger.Fatal("nothing");
    logger.WriteRaw("raw");
    EXPECT_EQ(clock.reads, 0);

    auto out = std::make_shared<RecordingOutput>(LOG_LEVEL_TRACE);
    core->AddOutput(out);
    logger.Info("x");
    // One record costs one clock read; once the outputs are removed, calls return early again.
    EXPECT_EQ(clock.reads, 1);
    core->RemoveAllOutputs();
    logger.Info("y");
    EXPECT_EQ(clock.reads, 1);
    EXPECT_EQ(out->Messages().size(), 1u);
}

// The early level check follows every change of the output set: a call below
// the most verbose output's threshold reads no clock and builds no record.
TEST_F(CountedCore, LevelBelowEveryOutputReturnsEarly) {
    EXPECT_FALSE(root->IsLevelEnabled(LOG_LEVEL_FATAL));
    // With no outputs no level is enabled, however high.
    EXPECT_FALSE(root->IsLevelEnabled(0x7fffffff));

    auto info = std::make_shared<RecordingOutput>(LOG_LEVEL_INFO);
    auto trace = std::make_shared<RecordingOutput>(LOG_LEVEL_TRACE);
    core->AddOutput(info);
    EXPECT_FALSE(root->IsLevelEnabled(LOG_LEVEL_DEBUG));
    EXPECT_TRUE(root->IsLevelEnabled(LOG_LEVEL_INFO));
    logger.Debug("below %s", "info");
    logger.Error(InvalidArgumentError("e"), "below? %d", 1);
    logger.WriteRaw("raw");  // raw text needs a DEBUG output
    // Only the Error call got past the early check: DEBUG is below the INFO output, and raw text
    // finds no DEBUG output.
    EXPECT_EQ(clock.reads, 1);
    // An error form writes "Error: ", the error's name and text, a semicolon, then the formatted
    // message.
    EXPECT_EQ(info->Messages(),
              (std::vector<std::string>{"Error: InvalidArgumentError: e; below? 1"}));
    EXPECT_TRUE(info->Raws().empty());

    core->SetOutputs({info, trace});
    EXPECT_TRUE(root->IsLevelEnabled(LOG_LEVEL_TRACE));
    logger.Trace("t");
    EXPECT_EQ(trace->Messages(), (std::vector<std::string>{"t"}));

    core->RemoveOutput(trace);
    // Removing the only TRACE output lowers the enabled range again.
    EXPECT_FALSE(root->IsLevelEnabled(LOG_LEVEL_TRACE));
    core->RemoveAllOutputs();
    EXPECT_FALSE(root->IsLevelEnabled(LOG_LEVEL_FATAL));
    const int reads = clock.reads;
    logger.Fatal("gone");
    EXPECT_EQ(clock.reads, reads);

    // A scoped root does not format its prefix for a level nothing takes.
    core->AddOutput(info);
    auto scoped = root->CreateScopedRoot("S");
    ContextLogger scopedLogger("L", scoped);
    scopedLogger.Debug("d");
    scopedLogger.Info("i");
    EXPECT_EQ(info->Messages().back(), "[S] i");
    // The scoped Debug call costs no clock read; only the Info call stamps a record, with the
    // scope in brackets ahead of the message.
    EXPECT_EQ(clock.reads, reads + 1);
}

// Outputs may be swapped and emptied while other threads log through the core
// (the internal thread empties its core at shutdown while the caller's side may
// still log). Each call dispatches to one whole set, and an output removed
// mid-call stays alive until that call is done with it.
TEST(LoggingCoreTest, LoggingWhileOutputsAreSwappedAndEmptied) {
    auto core = CreateEmptyLoggingCore();
    auto root = std::make_shared<LoggerRoot>(core, "r", "id");
    auto debug = std::make_shared<RecordingOutput>(LOG_LEVEL_DEBUG);
    auto warning = std::make_shared<RecordingOutput>(LOG_LEVEL_WARNING);

    // The loggers run for as long as the changer changes the set, so the two
    // overlap however the threads are scheduled.
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::atomic<bool> stop{false};
    // Counts finished loop rounds across all logger threads, for the wait below and the bound on
    // DEBUG entries at the end.
    std::atomic<long> calls{0};
    std::vector<std::thread> loggers;
    for (int t = 0; t < kThreads; ++t) {
        loggers.emplace_back([&, t] {
            ContextLogger logger("T" + std::to_string(t), root);
            for (int i = 0; !stop.load(); ++i) {
                logger.Debug("d %d", i);
                logger.Warning("w %d", i);
                logger.WriteRaw("raw");
                calls.fetch_add(1);
            }
        });
    }
    while (calls.load() < kThreads) std::this_thread::yield();
    // Changes begin only after the loggers have finished at least kThreads rounds between them, so
    // logging is already under way.
    for (int round = 0; round < kRounds; ++round) {
        core->SetOutputs({debug, warning});
        core->RemoveOutput(debug);
        core->AddOutput(std::make_shared<RecordingOutput>(LOG_LEVEL_TRACE));
        core->RemoveAllOutputs();
        core->AddOutput(debug);
        // Sets the core to a copy of its own current set.
        core->SetOutputs(core->GetOutputs());
        core->RemoveAllOutputs();
    }
    stop.store(true);
    for (std::thread& t : loggers) t.join();

    // Each output only ever got levels its threshold takes, whatever set was current, and the
    // WARNING output never took raw text.
    for (const auto& e : debug->Entries()) EXPECT_GE(e->level, LOG_LEVEL_DEBUG);
    for (const auto& e : warning->Entries()) EXPECT_EQ(e->level, LOG_LEVEL_WARNING);
    EXPECT_TRUE(warning->Raws().empty());
    // Each round adds at most one Debug and one Warning entry to the DEBUG output, so its count is
    // bounded by twice the rounds.
    EXPECT_LE(debug->Entries().size(), 2u * static_cast<std::size_t>(calls.load()));

    // Once the changes stop, the last set is the one written to.
    auto last = std::make_shared<RecordingOutput>(LOG_LEVEL_INFO);
    core->SetOutputs({last});
    ContextLogger logger("After", root);
    logger.Debug("d");
    logger.Info("i");
    EXPECT_EQ(last->Messages(), (std::vector<std::string>{"i"}));
}

TEST_F(LoggingTest, RawTextOnlyToDebugOrLowerOutputs) {
    auto core = CreateEmptyLoggingCore();
    auto trace = std::make_shared<RecordingOutput>(LOG_LEVEL_TRACE);
    auto debug = std::make_shared<RecordingOutput>(LOG_LEVEL_DEBUG);
    auto info = std::make_shared<RecordingOutput>(LOG_LEVEL_INFO);
    core->SetOutputs({trace, debug, info});
    auto root = std::make_shared<LoggerRoot>(core, "r", "id");
    ContextLogger logger("L", root);

    logger.WriteRaw("abc");
    logger.WriteRaw("line\n");
    logger.WriteRaw("");

    // After "abc", which lacks a newline, a separate "\n" is written before "line\n", and the
    // empty text writes nothing; raw text makes no log entries.
    const std::vector<std::string> expected = {"abc", "\n", "line\n"};
    EXPECT_EQ(trace->Raws(), expected);
    EXPECT_EQ(debug->Raws(), expected);
    EXPECT_TRUE(info->Raws().empty());
    EXPECT_TRUE(trace->Entries().empty());
}

TEST_F(LoggingTest, RawTextWithFactorySetupWritesNothing) {
    SetLogCollector(std::nullopt);
    auto core = CreateRemoteSyslogLoggingCore();
    EXPECT_TRUE(core->GetOutputs().empty());  // no collector configured: no output at all
    auto spy = std::make_shared<RecordingOutput>(LOG_LEVEL_INFO);
    // The spy is at INFO, above the DEBUG level raw text needs, so it could take no raw text
    // either way.
    core->AddOutput(spy);
    auto root = std::make_shared<LoggerRoot>(core, "zentra_peer", "");
    ContextLogger logger("L", root);
    logger.WriteRaw("traffic");
    EXPECT_TRUE(spy->Raws().empty());
}

TEST_F(LoggingTest, ContextFilterMatchesByRegisteredName) {
    auto core = CreateEmptyLoggingCore();
    auto filter = std::make_shared<ContextFilter>(std::set<std::string>{"A"});
    auto filtered = std::make_shared<RecordingOutput>(LOG_LEVEL_TRACE, ContextFilterSet{filter});
    auto all = std::make_shared<RecordingOutput>(LOG_LEVEL_TRACE);
    auto root = std::make_shared<LoggerRoot>(core, "r", "id");

    // One storage place, so that a later logger reuses the address of an
    // earlier one.
    alignas(ContextLogger) unsigned char storage[sizeof(ContextLogger)];
    // Placement new into storage lets the test destroy a logger and build another at the same
    // address.
    auto* early = new (storage) ContextLogger("A", root);  // registered before SetOutputs
    core->SetOutputs({filtered, all});
    // A logger registered before the filter reached the core still matches.
    EXPECT_TRUE(filter->Matches(early));
    {
        ContextLogger b("B", root);
        ContextLogger late("A", root);  // matched at its registration
        early->Info("early");
        b.Info("from B");
        late.Info("late");
        late.WriteRaw("raw A\n");
        b.WriteRaw("raw B\n");
    }
    EXPECT_EQ(filtered->Messages(), (std::vector<std::string>{"early", "late"}));
    // The filter applies to raw text too: only the "A" logger's raw line reaches the filtered
    // output.
    EXPECT_EQ(filtered->Raws(), (std::vector<std::string>{"raw A\n"}));
    EXPECT_EQ(all->Messages().size(), 3u);

    early->~ContextLogger();
    auto* other = new (storage) ContextLogger("C", root);
    ASSERT_EQ(static_cast<void*>(other), static_cast<void*>(storage));
    // A match is not kept by address: "C" at the old address of an "A" logger does not match, and
    // a new "A" there matches again.
    EXPECT_FALSE(filter->Matches(other));
    other->Info("from C");
    EXPECT_EQ(filtered->Messages().size(), 2u);
    EXPECT_EQ(all->Messages().size(), 4u);
    other->~ContextLogger();

    auto* again = new (storage) ContextLogger("A", root);
    EXPECT_TRUE(filter->Matches(again));
    again->~ContextLogger();
}

TEST_F(LoggingTest, ContextLoggerRegistersForItsLifetime) {
    auto core = CreateEmptyLoggingCore();
    auto root = std::make_shared<LoggerRoot>(core, "r", "id");
    std::weak_ptr<ILoggerRoot> weakRoot = root;
    const IContextLogger* address = nullptr;
    {
        ContextLogger logger("L", root);
        address = &logger;
        EXPECT_TRUE(core->IsRegistered(address));
        EXPECT_EQ(logger.GetLoggerRoot(), root);
        root.reset();  // the logger keeps the root alive
        EXPECT_FALSE(weakRoot.expired());
    }
    // The destructor unregisters the logger, and with it gone the last reference to the root is
    // dropped.
    EXPECT_FALSE(core->IsRegistered(address));
    EXPECT_EQ(core->GetRegisteredCount(), 0u);
    EXPECT_TRUE(weakRoot.expired());
}

TEST_F(LoggingTest, ErrorFormsTakeTheErrorTextLiterally) {
    auto core = CreateEmptyLoggingCore();
    auto out = std::make_shared<RecordingOutput>(LOG_LEVEL_TRACE);
    core->AddOutput(out);
    auto root = std::make_shared<LoggerRoot>(core, "r", "id");
    ContextLogger logger("L", root);

    // The error's own text is inserted as it is, so the "%s" in "100%s sure" is not formatted
    // again; an error made without a message shows only its name.
    logger.Error(RuntimeError("%s", "100%s sure"), "step %d", 3);
    logger.Fatal(InvalidStateError(), "x");
    logger.Error(RuntimeError("boom"), "%s", std::string(3000, 'y').c_str());

    const auto entries = out->Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]->message, "Error: RuntimeError: 100%s sure; step 3");
    EXPECT_EQ(entries[0]->level, LOG_LEVEL_ERROR);
    EXPECT_EQ(entries[1]->message, "Error: InvalidStateError; x");
    EXPECT_EQ(entries[1]->level, LOG_LEVEL_FATAL);
    // The whole message, prefix included, is cut at 2047 characters.
    EXPECT_EQ(entries[2]->message.size(), 2047u);
}

TEST_F(LoggingTest, LevelOperationsCutAt2047Characters) {
    auto core = CreateEmptyLoggingCore();
    auto out = std::make_shared<RecordingOutput>(LOG_LEVEL_TRACE);
    core->AddOutput(out);
    auto root = std::make_shared<LoggerRoot>(core, "r", "id");
    ContextLogger logger("L", root);
    logger.Trace("%s", std::string(5000, 'z').c_str());
    ASSERT_EQ(out->Entries().size(), 1u);
    EXPECT_EQ(out->Entries()[0]->message, std::string(2047, 'z'));
    EXPECT_EQ(out->Entries()[0]->level, LOG_LEVEL_TRACE);
}

TEST_F(LoggingTest, ScopedRootsPrefixOnlyTheirOwnScope) {
    auto core = CreateEmptyLoggingCore();
    auto out = std::make_shared<RecordingOutput>(LOG_LEVEL_TRACE);
    core->AddOutput(out);
    auto root = std::make_shared<LoggerRoot>(core, "zentra_peer", "0000001c.H");
    ScopedLoggerRootPtr scoped = root->CreateScopedRoot("Lobby 5");
    ScopedLoggerRootPtr nested = scoped->CreateScopedRoot("X");
    EXPECT_EQ(scoped->GetName(), "zentra_peer");
    EXPECT_EQ(nested->GetInstanceId(), "0000001c.H");
    // A scoped root takes name, instance id and outputs from the root it was made from.
    EXPECT_EQ(scoped->GetOutputs(), core->GetOutputs());
    {
        ContextLogger a("A", scoped);
        ContextLogger b("B", nested);
        a.Info("joined");
        b.Info("joined");
        scoped->SetScope("Lobby 6");
        a.Info("left");
    }
    // Each prefix shows only the innermost scope, so nested "X" does not repeat "Lobby 5", and
    // SetScope changes the prefix for later messages of loggers already made.
    EXPECT_EQ(out->Messages(),
              (std::vector<std::string>{"[Lobby 5] joined", "[X] joined", "[Lobby 6] left"}));
    EXPECT_EQ(out->Entries()[0]->rootName, "zentra_peer");
    EXPECT_EQ(out->Entries()[1]->instanceId, "0000001c.H");
}

TEST(LoggerRootTest, InstanceIdFormat) {
    // Eight lowercase hex digits, zero-padded, a dot, then the host name: 28 becomes 0000001c.
    EXPECT_EQ(MakeInstanceId(28, "HOST"), "0000001c.HOST");
    EXPECT_EQ(MakeInstanceId(0xFFFFFFFEu, "WORKSTATION"), "fffffffe.WORKSTATION");

    auto core = CreateEmptyLoggingCore();
    // An empty instance id makes the root generate one in that format from GetHostName.
    LoggerRoot generated(core, "zentra_peer", "");
    const std::string& id = generated.GetInstanceId();
    ASSERT_GT(id.size(), 9u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), 8u);
    EXPECT_EQ(id[8], '.');
    EXPECT_EQ(id.substr(9), GetHostName());

    LoggerRoot given(core, "zentra_peer", generated.GetInstanceId());
    EXPECT_EQ(given.GetInstanceId(), generated.GetInstanceId());
}

TEST_F(LoggingTest, InternalThreadCoreSharesTheCallerSideOutputs) {
    // The caller side's core and a second core built over the same outputs (as
    // the internal thread does) log from two threads through one output.
    auto callerCore = CreateEmptyLoggingCore();
    auto shared = std::make_shared<RecordingOutput>(LOG_LEVEL_TRACE);
    callerCore->AddOutput(shared);
    auto callerRoot = std::make_shared<LoggerRoot>(callerCore, "zentra_peer", "");

    auto internalCore = CreateEmptyLoggingCore();
    // The second core gets the same output objects, so both threads write into one
    // RecordingOutput.
    internalCore->SetOutputs(callerRoot->GetOutputs());
    auto internalRoot = std::make_shared<LoggerRoot>(internalCore, callerRoot->GetName(),
                                                     callerRoot->GetInstanceId());
    constexpr int kCount = 200;
    std::thread worker([&] {
        ContextLogger logger("InternalThread", internalRoot);
        for (int i = 0; i < kCount; ++i) logger.Debug("internal %d", i);
    });
    {
        ContextLogger logger("Facade", callerRoot);
        for (int i = 0; i < kCount; ++i) logger.Debug("caller %d", i);
    }
    worker.join();
    internalCore->RemoveAllOutputs();
    // Clearing the internal core's list leaves the caller core's own list untouched.
    EXPECT_EQ(callerCore->GetOutputs().size(), 1u);

    const auto entries = shared->Entries();
    // Every message from both threads arrives, and each carries the caller root's name and
    // instance id.
    ASSERT_EQ(entries.size(), 2u * kCount);
    for (const auto& e : entries) {
        EXPECT_EQ(e->instanceId, callerRoot->GetInstanceId());
        EXPECT_EQ(e->rootName, "zentra_peer");
    }
}

}  // namespace
}  // namespace vyx
