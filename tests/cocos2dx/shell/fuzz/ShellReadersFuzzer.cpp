// libFuzzer target over the shell's file readers. The first input byte picks
// the reader; the rest is the file, written where the reader looks for it
// (a scratch folder made once per process) or handed over in memory.
// Beyond "no crash, no hang, no sanitizer report", each reader's contract:
//   0 XML reader: a walk opens and closes elements in nesting order; a text
//     that does not parse gives exactly one error and no other event.
//   1 string table, 5 controller mapping: a refused file leaves an empty table.
//   2 settings file (the shell's store) and the key bindings read from it;
//   3 settings file (the engine's store): every typed read returns.
//   4 control layout: one counted item per name, named as its key.
//   6 resource archive: a read costs memory for the bytes the archive really
//     holds (at most what its compressed data can inflate to), not for what
//     an entry declares.
//   7 test script: accepted steps carry their line and bounded frame counts;
//     a refused script names its line.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sanitizer/allocator_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include "cocos2dx/TarvekDoravev/TestScript.h"
#include "cocos2dx/common/shell/BriskoFileUtilsWin32.h"
#include "cocos2dx/common/shell/ControllersManager.h"
#include "cocos2dx/common/shell/ControlsLayout.h"
#include "cocos2dx/common/shell/KeyBindings.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "cocos2dx/common/shell/StringsLoader.h"
#include "cocos2dx/common/shell/UserDefaultFile.h"
#include "cocos2dx/common/shell/XMLParser.h"
#include "platform/cocos2d/CCUserDefault.h"
#include "tests/support/fuzz/QuietTarget.h"

namespace {

// The readers report every refused file on stderr; libFuzzer is told to
// silence the target (LLVMFuzzerInitialize), so a broken invariant is
// reported through the sanitizer's own output, which stays open.
[[noreturn]] void Fail(const std::string& what) {
    const std::string text = "fuzz invariant broken: " + what;
    __sanitizer_report_error_summary(text.c_str());
    std::abort();
}

// Live heap bytes and their peak while `tracking` is set, from the
// sanitizer's allocation hooks.
std::atomic<bool> tracking{false};
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void onMalloc(const volatile void*, std::size_t size) {
    if (!tracking.load(std::memory_order_relaxed)) return;
    const long long now = liveBytes += static_cast<long long>(size);
    long long peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
}

void onFree(const volatile void* pointer) {
    if (!tracking.load(std::memory_order_relaxed) || pointer == nullptr) return;
    liveBytes -=
        static_cast<long long>(__sanitizer_get_allocated_size(const_cast<const void*>(pointer)));
}

// The scratch folder, with the readers' environment pointed into it. The
// text lives for the whole process (the clean-up at exit still reads it).
const std::string& scratch() {
    static const std::string* folder = [] {
        // In memory where the machine has it: the settings stores sync every
        // file they write, which on a disk costs more than the reading.
        std::filesystem::path base = std::filesystem::temp_directory_path();
        if (::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
        std::string pattern = (base / "shell-readers-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a scratch folder");
        auto* path = new std::string(pattern + "/");
        // Both settings stores and the writable folder stay inside it.
        ::setenv("XDG_DATA_HOME", (*path + "data").c_str(), 1);
        ::setenv("HOME", path->c_str(), 1);
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(scratch(), error);
        });
        __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
        return path;
    }();
    return *folder;
}

void writeFile(const std::string& path, const uint8_t* data, std::size_t size) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) Fail("cannot write the input file");
}

shell::BriskoFileUtilsWin32& files() {
    static shell::BriskoFileUtilsWin32 utils;
    static bool ready = false;
    if (!ready) {
        utils.init();
        utils.setRootPath(scratch());
        ready = true;
    }
    return utils;
}

void fuzzXml(const uint8_t* data, std::size_t size) {
    shell::XMLParser parser;
    std::vector<std::string> open;
    int events = 0;
    int errors = 0;
    parser.setBeginCallback([&](const shell::XMLParserBeginEvent& e) {
        ++events;
        open.push_back(e.name);
    });
    parser.setValueCallback([&](const shell::XMLParserValueEvent&) { ++events; });
    parser.setCDataValueCallback([&](const shell::XMLParserValueEvent&) { ++events; });
    parser.setCloseCallback([&](const shell::XMLParserCloseEvent& e) {
        ++events;
        if (open.empty() || open.back() != e.name) Fail("close without its begin");
        open.pop_back();
    });
    parser.setErrorCallback([&](const shell::XMLParserErrorEvent&) { ++errors; });
    const bool ok = parser.parse(reinterpret_cast<const char*>(data), size);
    if (ok && !open.empty()) Fail("a parsed document left elements open");
    if (!ok && (errors != 1 || events != 0)) Fail("a refused text gave other events");
}

void fuzzStrings(const uint8_t* data, std::size_t size) {
    shell::MemorySettingsStore store;
    shell::installSettingsStore(&store);
    writeFile(scratch() + "translations/tarvek_strings_en.xml", data, size);
    files().clearNotInArchive();
    shell::StringsLoader strings(&files());
    strings.loadLanguage(1);
    // A translated text is never a format: every place is filled from the
    // values or left as it stands.
    strings.getString("k");
    strings.getFormattedString("k", 7, "text", -1);
    strings.getFormattedString("k");
    shell::installSettingsStore(nullptr);
}

void fuzzControllerMapping(const uint8_t* data, std::size_t size) {
    writeFile(scratch() + "translations/controller_google_game.xml", data, size);
    files().clearNotInArchive();
    shell::ControllersLoader loader(&files());
    if (!loader.load("controller_google_game.xml") &&
        (!loader.table().empty() || !loader.values().empty())) {
        Fail("a refused mapping file left a table");
    }
}

void fuzzSettingsFile(const uint8_t* data, std::size_t size) {
    const std::string path = scratch() + "settings/UserDefault.xml";
    std::error_code error;
    std::filesystem::remove_all(scratch() + "settings", error);
    writeFile(path, data, size);
    {
        shell::UserDefaultFile settings(path);
        for (const char* key : {"language", "currentController", "useCustomXML", "k", ""}) {
            settings.getBoolForKey(key, true);
            settings.getIntegerForKey(key, 3);
            settings.getFloatForKey(key, 0.5f);
            settings.getStringForKey(key, "d");
        }
        // The key bindings of both players, read from the file.
        shell::installSettingsStore(&settings);
        shell::StringsLoader strings(&files());
        shell::KeyBindings bindings(&strings);
        for (int player = 0; player < 2; ++player) {
            for (int device : {shell::kDeviceKeyboard, shell::kDevicePad}) {
                for (const auto& [bit, code] : bindings.getBindings(player, device)) {
                    bindings.isCodeAllowed(device, code);
                    bindings.padBitForCode(player, code);
                    int found = 0;
                    bindings.findBinding(code, found);
                    bindings.bindingLabel(player, device, bit);
                }
            }
        }
        shell::installSettingsStore(nullptr);
    }
}

void fuzzEngineSettingsFile(const uint8_t* data, std::size_t size) {
    cocos2d::CCUserDefault::purgeSharedUserDefault();
    const std::string& path = cocos2d::CCUserDefault::getXMLFilePath();
    std::error_code error;
    std::filesystem::remove(path + ".corrupt", error);
    writeFile(path, data, size);
    cocos2d::CCUserDefault* settings = cocos2d::CCUserDefault::sharedUserDefault();
    for (const char* key : {"language", "currentController", "useCustomXML", "k", ""}) {
        settings->getBoolForKey(key, true);
        settings->getIntegerForKey(key, 3);
        settings->getDoubleForKey(key, 0.5);
        settings->getStringForKey(key, "d");
    }
    cocos2d::CCUserDefault::purgeSharedUserDefault();
}

void fuzzLayout(const uint8_t* data, std::size_t size) {
    shell::ControlsLayout layout;
    layout.parse(reinterpret_cast<const char*>(data), size);
    if (layout.itemCount() != static_cast<int>(layout.items().size())) {
        Fail("the item count differs from the items");
    }
    for (const auto& [name, item] : layout.items()) {
        if (item.name != name) Fail("an item is filed under another name");
    }
}

void fuzzArchive(const uint8_t* data, std::size_t size) {
    writeFile(scratch() + "resources/datas", data, size);
    shell::BriskoFileUtilsWin32& utils = files();
    utils.setArchivePath("resources/datas");
    // Raw deflate inflates at most 1032 to 1; the buffer may be twice the
    // data while it grows, and minizip and zlib keep some 100 KiB of state.
    const long long bound = 3 * 1032 * static_cast<long long>(size) + 1024 * 1024;
    for (const char* name : {"a.txt", "b.bin"}) {
        utils.clearNotInArchive();
        liveBytes = 0;
        peakBytes = 0;
        tracking = true;
        std::optional<std::vector<uint8_t>> bytes = utils.getFileData(name);
        tracking = false;
        if (peakBytes.load() > bound) {
            Fail("reading a " + std::to_string(size) + "-byte archive peaked at " +
                 std::to_string(peakBytes.load()) + " heap bytes, more than its data can hold");
        }
        if (bytes && static_cast<long long>(bytes->size()) > bound) Fail("entry over its bound");
    }
    utils.setArchivePath("");
}

void fuzzTestScript(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    std::string error;
    std::optional<std::vector<app::ScriptStep>> steps = app::parseTestScript(in, error);
    if (!steps) {
        if (error.rfind("script line ", 0) != 0) Fail("a refused script does not name its line");
        return;
    }
    int lines = 1;
    for (char c : text) lines += c == '\n';
    int previous = 0;
    for (const app::ScriptStep& step : *steps) {
        if (step.line <= previous || step.line > lines) Fail("a step with a wrong line");
        previous = step.line;
        const bool framed = step.kind == app::ScriptStep::Kind::kWait ||
                            step.kind == app::ScriptStep::Kind::kScreen;
        if (framed && (step.frames < 1 || step.frames > 10000000)) Fail("frames out of range");
    }
}

}  // namespace

// The readers write a line for every refused file: closing the target's
// stdout and stderr (libFuzzer keeps its own and the sanitizers' output)
// keeps a run of many inputs from filling the test log.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    td::fuzz::silenceTarget(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    scratch();
    const uint8_t which = data[0];
    ++data;
    --size;
    switch (which % 8) {
        case 0:
            fuzzXml(data, size);
            break;
        case 1:
            fuzzStrings(data, size);
            break;
        case 2:
            fuzzSettingsFile(data, size);
            break;
        case 3:
            fuzzEngineSettingsFile(data, size);
            break;
        case 4:
            fuzzLayout(data, size);
            break;
        case 5:
            fuzzControllerMapping(data, size);
            break;
        case 6:
            fuzzArchive(data, size);
            break;
        default:
            fuzzTestScript(data, size);
            break;
    }
    return 0;
}
