// Configuration files in a temporary folder: sections, keys, continuation
// lines, comments, inheritance through "INHERIT" and "config.bases", the
// default-section fallback, refused cycles and missing files.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingSetups.h"
#include "VyxUtils/Source/base/Errors.h"
#include "VyxUtils/Source/records/ConfigParser.h"
#include "tests/VyxUtils/logging/TestOutputs.h"

namespace vyx {
namespace {

namespace stdfs = std::filesystem;

// Each test gets its own folder under the temp directory, named from the process id and a counter
// so runs and successive tests do not share files. The logging core's only output records entries
// from TRACE up, so tests can assert the parser's exact messages.
class ConfigParserTest : public ::testing::Test {
protected:
    ConfigParserTest() {
        static int counter = 0;
        dir_ = stdfs::temp_directory_path() /
               ("vyx_config_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        stdfs::create_directories(dir_);
        core_ = CreateEmptyLoggingCore();
        output_ = std::make_shared<test::RecordingOutput>(LOG_LEVEL_TRACE);
        core_->AddOutput(output_);
        root_ = std::make_shared<LoggerRoot>(core_, "zentra_peer", "00000000.test");
    }
    // remove_all takes an error_code so a failed cleanup does not throw from the destructor.
    ~ConfigParserTest() override {
        std::error_code ec;
        stdfs::remove_all(dir_, ec);
    }

    // Writes the text verbatim in binary mode, with no newline translation, under the test folder.
    // It creates subfolders such as "deep/" first and returns the full path to hand to the parser.
    std::string Write(const std::string& name, const std::string& text) {
        const stdfs::path path = dir_ / name;
        stdfs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // CreateConfigParser returns null when the file or any base cannot be read or parsed; def
    // names the section used as a fallback for keys missing from a section.
    std::shared_ptr<ConfigParser> Create(const std::string& file,
                                         const std::string& def = "default") {
        return CreateConfigParser(root_, file, def);
    }

    // Messages logged at `level` by the parser.
    std::vector<std::string> Logged(LogLevel level) const {
        std::vector<std::string> out;
        for (const auto& e : output_->Entries()) {
            if (e->level == level) {
                EXPECT_EQ(e->context, "ConfigurationParser");
                out.push_back(e->message);
            }
        }
        return out;
    }
    bool LoggedAt(LogLevel level, const std::string& message) const {
        const auto all = Logged(level);
        return std::find(all.begin(), all.end(), message) != all.end();
    }

    // Preloads a marker so that a key GetEntry does not find shows as "<unchanged>", since a miss
    // leaves value alone.
    static std::string Get(ConfigParser& p, const std::string& section, const std::string& key) {
        std::string value = "<unchanged>";
        p.GetEntry(section, key, value);
        return value;
    }

    // Asking for a section that was never defined throws IInvalidArgumentError instead of
    // returning false; this returns its message, or a marker when nothing throws.
    static std::string UnknownSectionMessage(ConfigParser& p, const std::string& section) {
        try {
            std::string value;
            p.GetEntry(section, "k", value);
        } catch (const IInvalidArgumentError& e) {
            return e.GetMsg();
        }
        return "<no throw>";
    }

    stdfs::path dir_;
    LoggingCorePtr core_;
    std::shared_ptr<test::RecordingOutput> output_;
    std::shared_ptr<LoggerRoot> root_;
};

// A missing path and a folder both give null, and the error text carries the path as passed.
TEST_F(ConfigParserTest, MissingFile) {
    const std::string file = (dir_ / "absent.ini").string();
    EXPECT_EQ(Create(file), nullptr);
    EXPECT_TRUE(LoggedAt(LOG_LEVEL_ERROR, "Failed to open input file: " + file));
    EXPECT_EQ(Create(dir_.string()), nullptr);  // a folder is no file
}

// An empty file still yields a parser with the default section. A lookup there returns false, logs
// at DEBUG and leaves the value alone; any other section is unknown and throws.
TEST_F(ConfigParserTest, EmptyFileHasTheDefaultSectionOnly) {
    auto parser = Create(Write("empty.ini", ""));
    ASSERT_NE(parser, nullptr);
    std::string value = "v";
    EXPECT_FALSE(parser->GetEntry("default", "key", value));
    EXPECT_EQ(value, "v");
    EXPECT_TRUE(LoggedAt(LOG_LEVEL_DEBUG, "Failed to retrieve entry from \"default\": key=key"));
    EXPECT_EQ(UnknownSectionMessage(*parser, "other"), "Unknown section: other");
}

// Expected from this file: keys are case-insensitive but section names are not. The first "=" or
// ":" splits key from value, and a ";" after a value stays in the text. Indented lines continue
// the previous value, trimmed and joined with line feeds; continuing an empty value adds no
// leading line feed. A bare key gets an empty value. Brackets tolerate surrounding spaces.
// Reopening a section warns and merges into it, and the last "dup" wins.
TEST_F(ConfigParserTest, KeysSectionsCommentsAndContinuations) {
    auto parser = Create(Write("main.ini",
                               "# comment\n"
                               "; another comment\n"
                               "[main]\n"
                               "Key = Value\n"
                               "a: b = c\n"
                               "url=x:y\n"
                               "name = x ; note\n"
                               "k = one\n"
                               "    two\n"
                               "\t  three  \n"
                               "\n"
                               "empty =\n"
                               "   later\n"
                               "flag\n"
                               "dup = 1\n"
                               "dup = 2\n"
                               "  [ spaced ]  \n"
                               "  inner = i\n"
                               "[main]\n"
                               "extra = e\n"
                               "dup = 3\n"));
    ASSERT_NE(parser, nullptr);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"main", "KEY", "Value"},     {"main", "key", "Value"},
        {"main", "a", "b = c"},       {"main", "url", "x:y"},
        {"main", "name", "x ; note"}, {"main", "k", "one\ntwo\nthree"},
        {"main", "empty", "later"},   {"main", "flag", ""},
        {"main", "dup", "3"},         {"main", "extra", "e"},
        {"spaced", "inner", "i"},     {"main", "missing", "<unchanged>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Get(*parser, c.section, c.key), c.value) << c.key;
    EXPECT_EQ(UnknownSectionMessage(*parser, "Main"), "Unknown section: Main");
    EXPECT_TRUE(LoggedAt(LOG_LEVEL_WARNING, "Redefinition of section \"main\""));
    EXPECT_TRUE(LoggedAt(LOG_LEVEL_DEBUG, "Setting entry in \"main\": \"key\" -> \"Value\""));
    // The DEBUG log shows a continued value joined with spaces, while the stored value uses line
    // feeds.
    EXPECT_TRUE(LoggedAt(LOG_LEVEL_DEBUG, "Editing entry in \"main\": \"k\" -> \"one two three\""));
    // The key is logged lowercased when set and as asked when retrieved.
    EXPECT_TRUE(LoggedAt(LOG_LEVEL_DEBUG, "Retrieved entry from \"main\": key=KEY, value=Value"));
}

// Each text must make parsing fail with exactly one ERROR message. A fresh recording output per
// case keeps errors from earlier cases out of the comparison. An indented line straight after a
// section header has nothing to continue, so it counts as stray data.
TEST_F(ConfigParserTest, RefusedLines) {
    struct Case {
        const char* text;
        std::string error;
    };
    const Case cases[] = {
        {"[main\n", "Invalid section line: [main"},
        {"[  ]\n", "Section name empty"},
        {"[s] ; note\n", "Unexpected data at the end of section line: ; note"},
        {"[s]\njunk\n", "Unexpected data: junk"},
        {"junk\n", "Unexpected data: junk"},
        {"[s]\n = v\n", "Empty key: = v"},
        {"key = v\n", "No section specified for key \"key\""},
        {"[s]\n    indented junk\n", "Unexpected data: indented junk"},
    };
    int index = 0;
    for (const Case& c : cases) {
        output_ = std::make_shared<test::RecordingOutput>(LOG_LEVEL_TRACE);
        core_->SetOutputs({output_});
        EXPECT_EQ(Create(Write("bad" + std::to_string(index++) + ".ini", c.text)), nullptr)
            << c.text;
        EXPECT_EQ(Logged(LOG_LEVEL_ERROR), std::vector<std::string>{c.error}) << c.text;
    }
}

// A line of 2,048 or more characters stops reading at that line without failing: keys before it
// are kept, and the long key and everything after it are lost.
TEST_F(ConfigParserTest, OverlongLineEndsReadingButParseSucceeds) {
    auto parser = Create(
        Write("long.ini", "[s]\nbefore = 1\nlong = " + std::string(2048, 'x') + "\nafter = 2\n"));
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(Get(*parser, "s", "before"), "1");
    EXPECT_EQ(Get(*parser, "s", "long"), "<unchanged>");
    EXPECT_EQ(Get(*parser, "s", "after"), "<unchanged>");

    // 2,047 characters still fit.
    const std::string fits = "k = " + std::string(2043, 'y');
    auto ok = Create(Write("fits.ini", "[s]\n" + fits + "\nafter = 2\n"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(Get(*ok, "s", "k"), std::string(2043, 'y'));
    EXPECT_EQ(Get(*ok, "s", "after"), "2");
}

// The limit holds wherever the line ends: at a line feed, at the end of the
// file, or nowhere near (a line far longer than the buffer is not read whole).
TEST_F(ConfigParserTest, LineLimitAtTheEndOfTheFile) {
    struct Case {
        const char* what;
        std::string last;
        bool kept;
    };
    const std::string prefix = "k = ";
    // "k = " is 4 characters, so 2,043 y's make 2,047 and 2,044 make 2,048, one past the limit.
    // The 4 MiB cases check that the line is refused with and without a final line feed.
    const Case cases[] = {
        {"2,047 without line end", prefix + std::string(2043, 'y'), true},
        {"2,048 without line end", prefix + std::string(2044, 'y'), false},
        {"4 MiB without line end", prefix + std::string(4u << 20, 'y'), false},
        {"4 MiB with line end", prefix + std::string(4u << 20, 'y') + "\n", false},
    };
    int index = 0;
    for (const Case& c : cases) {
        auto parser = Create(Write("end" + std::to_string(index++) + ".ini", "[s]\n" + c.last));
        ASSERT_NE(parser, nullptr) << c.what;
        EXPECT_EQ(Get(*parser, "s", "k"), c.kept ? std::string(2043, 'y') : "<unchanged>")
            << c.what;
    }
}

// Only regular files are read: a device never ends and a pipe may block the
// open, so both are refused like a missing file.
TEST_F(ConfigParserTest, FilesThatAreNotRegularAreRefused) {
    EXPECT_EQ(Create("/dev/zero"), nullptr);
    EXPECT_TRUE(LoggedAt(LOG_LEVEL_ERROR, "Failed to open input file: /dev/zero"));

    const std::string fifo = (dir_ / "pipe.ini").string();
    // ASSERT because the pipe case means nothing unless mkfifo actually created the pipe.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Create(fifo), nullptr);
    EXPECT_TRUE(LoggedAt(LOG_LEVEL_ERROR, "Failed to open input file: " + fifo));
}

// Lookups fall back to the section named by Create's default argument. game's own port wins,
// shared comes from default and the DEBUG log names both sections, and a key found in neither
// leaves the value alone.
TEST_F(ConfigParserTest, DefaultSectionFallback) {
    auto parser =
        Create(Write("fallback.ini", "[default]\nshared = d\nport = 1\n[game]\nport = 2\n"));
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(Get(*parser, "game", "port"), "2");
    EXPECT_EQ(Get(*parser, "game", "shared"), "d");
    EXPECT_TRUE(
        LoggedAt(LOG_LEVEL_DEBUG,
                 "Retrieved entry from \"default\" (not in \"game\"): key=shared, value=d"));
    EXPECT_EQ(Get(*parser, "game", "nothing"), "<unchanged>");
    EXPECT_TRUE(LoggedAt(LOG_LEVEL_DEBUG, "Failed to retrieve entry from \"game\": key=nothing"));
    // The section must exist somewhere even when the default holds the key.
    EXPECT_EQ(UnknownSectionMessage(*parser, "absent"), "Unknown section: absent");
}

// Bases from config.bases load in list order, each one depth-first through its own INHERIT before
// the next base. The including file outranks its bases, so shared comes from a and shared2 from
// a's base c rather than b. Base names match case-insensitively (First against config.base.first),
// empty list items are skipped, and relative filenames resolve against the test folder, not the
// working directory.
TEST_F(ConfigParserTest, InheritanceOrderIsFileThenBasesDepthFirst) {
    Write("a.ini",
          "[INHERIT]\nconfig.bases = deep\nconfig.base.deep.filename = deep/c.ini\n"
          "[s]\nfrom_a = a\nshared = a\n");
    Write("deep/c.ini", "[s]\nfrom_c = c\nshared2 = c\n[default]\nonly_in_c = c\n");
    Write("sub/b.ini", "[s]\nfrom_b = b\nshared = b\nshared2 = b\n[t]\nx = b\n");
    const std::string top = Write("top.ini",
                                  "[INHERIT]\n"
                                  "config.bases = First, , second\n"
                                  "config.base.first.filename = a.ini\n"
                                  "config.base.second.filename = ./sub/../sub/b.ini\n"
                                  "[s]\nown = top\n");
    auto parser = Create(top);
    ASSERT_NE(parser, nullptr);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"s", "own", "top"},     {"s", "from_a", "a"},
        {"s", "from_b", "b"},    {"s", "shared", "a"},  // a before b
        {"s", "shared2", "c"},                     // a's own base before the next base of the list
        {"s", "from_c", "c"},    {"t", "x", "b"},  // a section only a base has
        {"t", "only_in_c", "c"},                   // default section found in a base
    };
    for (const Case& c : cases) EXPECT_EQ(Get(*parser, c.section, c.key), c.value) << c.key;
}

// A base filename that is already absolute is read from that path.
TEST_F(ConfigParserTest, AbsoluteBasePathsAreUsedAsGiven) {
    const std::string base = Write("elsewhere/base.ini", "[s]\nk = abs\n");
    const std::string top = Write(
        "top.ini", "[INHERIT]\nconfig.bases = b\nconfig.base.b.filename = " + base + "\n[s]\n");
    auto parser = Create(top);
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(Get(*parser, "s", "k"), "abs");
}

// Each broken INHERIT setup makes creation fail with the listed ERROR messages, in order: no
// config.bases entry; a listed base with no filename (the name is kept as written); an unreadable
// base, which logs the open failure with the resolved path and then the base; and a file that
// names itself.
TEST_F(ConfigParserTest, RefusedInheritance) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"no bases",
         "[INHERIT]\nother = 1\n",
         {"Missing definition of bases in the INHERIT section"}},
        {"no filename",
         "[INHERIT]\nconfig.bases = Base\n",
         {"No filename specified for base: Base"}},
        {"missing base file",
         "[INHERIT]\nconfig.bases = b\nconfig.base.b.filename = nope.ini\n",
         {"Failed to open input file: " + (dir_ / "nope.ini").string(), "Failed to read base: b"}},
        {"device as base",
         "[INHERIT]\nconfig.bases = z\nconfig.base.z.filename = /dev/zero\n",
         {"Failed to open input file: /dev/zero", "Failed to read base: z"}},
        {"self",
         "[INHERIT]\nconfig.bases = me\nconfig.base.me.filename = case.ini\n",
         {"Cyclic inheritance through base: me"}},
    };
    for (const Case& c : cases) {
        output_ = std::make_shared<test::RecordingOutput>(LOG_LEVEL_TRACE);
        core_->SetOutputs({output_});
        // Every case reuses case.ini, which is why the last case's base points back at the file
        // being parsed.
        EXPECT_EQ(Create(Write("case.ini", c.text)), nullptr) << c.what;
        EXPECT_EQ(Logged(LOG_LEVEL_ERROR), c.errors) << c.what;
    }
}

// x and y name each other, and y spells x's path through "sub/../", but the cycle is still caught;
// the error names x, the base whose load would re-enter a file already being read.
TEST_F(ConfigParserTest, LongerCycleIsRefusedButSharedBasesAreNot) {
    Write("x.ini", "[INHERIT]\nconfig.bases = y\nconfig.base.y.filename = y.ini\n[s]\n");
    Write("y.ini", "[INHERIT]\nconfig.bases = x\nconfig.base.x.filename = sub/../x.ini\n[s]\n");
    EXPECT_EQ(Create((dir_ / "x.ini").string()), nullptr);
    EXPECT_TRUE(LoggedAt(LOG_LEVEL_ERROR, "Cyclic inheritance through base: x"));

    // Two bases sharing one base of their own (a diamond) is no cycle.
    Write("common.ini", "[s]\ncommon = yes\n");
    Write("left.ini", "[INHERIT]\nconfig.bases = c\nconfig.base.c.filename = common.ini\n[s]\n");
    Write("right.ini", "[INHERIT]\nconfig.bases = c\nconfig.base.c.filename = common.ini\n[s]\n");
    // Reaching common.ini through both left and right is accepted, so only a file already on the
    // current inheritance path is refused.
    auto parser = Create(Write("diamond.ini",
                               "[INHERIT]\nconfig.bases = l, r\nconfig.base.l.filename = left.ini\n"
                               "config.base.r.filename = right.ini\n[s]\n"));
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(Get(*parser, "s", "common"), "yes");
}

// The values of client_secret and Password, including Password's continuation line, come back
// intact from GetEntry but appear in no logged message; the ordinary key user is still logged with
// its value.
TEST_F(ConfigParserTest, SecretValuesAreNotLogged) {
    auto parser = Create(Write("secret.ini",
                               "[auth]\nclient_secret = hunter2\nPassword = pw\n   more\n"
                               "user = ann\n"));
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(Get(*parser, "auth", "client_secret"), "hunter2");
    EXPECT_EQ(Get(*parser, "auth", "password"), "pw\nmore");
    EXPECT_EQ(Get(*parser, "auth", "user"), "ann");
    // Scans entries at every level, not just DEBUG, for both values.
    for (const auto& e : output_->Entries()) {
        EXPECT_EQ(e->message.find("hunter2"), std::string::npos) << e->message;
        EXPECT_EQ(e->message.find("pw"), std::string::npos) << e->message;
    }
    EXPECT_TRUE(LoggedAt(LOG_LEVEL_DEBUG, "Retrieved entry from \"auth\": key=user, value=ann"));
}

}  // namespace
}  // namespace vyx
