# Included from the small project that tests/support/fuzz/run_fuzzer.sh writes
# into its work folder: builds the shell readers' fuzzer from the reader
# sources alone (no engine, window or menus).
#   TD_SOURCE_DIR  the source root
#   TD_FUZZ_DIR    this folder
find_package(PkgConfig REQUIRED)
pkg_check_modules(READER_DEPS REQUIRED IMPORTED_TARGET tinyxml2 minizip sdl2)

set(shell ${TD_SOURCE_DIR}/cocos2dx/common/shell)
set(engine ${TD_SOURCE_DIR}/platform/cocos2d)
td_add_fuzzer(NAME shell_readers_fuzzer FUZZER ${TD_FUZZ_DIR}/ShellReadersFuzzer.cpp
  SOURCES
    ${shell}/BriskoFileUtilsWin32.cpp ${shell}/ControllersManager.cpp
    ${shell}/ControlsLayoutParser.cpp ${shell}/GameLog.cpp ${shell}/KeyBindings.cpp
    ${shell}/SettingsStore.cpp
    ${shell}/StringsLoader.cpp ${shell}/TextUtils.cpp ${shell}/UserDefaultFile.cpp
    ${shell}/WritableFolder.cpp ${shell}/XMLParser.cpp
    ${engine}/CCFileUtils.cpp ${engine}/CCObject.cpp ${engine}/CCUserDefault.cpp
    ${TD_SOURCE_DIR}/platform/files/AtomicFile.cpp
    ${TD_SOURCE_DIR}/platform/files/PrintableText.cpp
    ${TD_SOURCE_DIR}/platform/files/WholeFile.cpp
    ${TD_SOURCE_DIR}/cocos2dx/TarvekDoravev/TestScriptParser.cpp)
target_include_directories(shell_readers_fuzzer PRIVATE ${TD_SOURCE_DIR})
target_link_libraries(shell_readers_fuzzer PRIVATE PkgConfig::READER_DEPS)
