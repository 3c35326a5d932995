# Included from the small project that tests/support/fuzz/run_fuzzer.sh writes
# into its work folder: builds the board save-state fuzzer from the emulator's
# sources and the synthetic ROM sets.
#   TD_SOURCE_DIR  the source root
#   TD_FUZZ_DIR    this folder
find_package(PkgConfig REQUIRED)
pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
find_package(Threads REQUIRED)

file(GLOB emulator_sources CONFIGURE_DEPENDS
  ${TD_SOURCE_DIR}/Emulator/state/*.cpp
  ${TD_SOURCE_DIR}/Emulator/cpu/*.cpp
  ${TD_SOURCE_DIR}/Emulator/cpu/hd6309/*.cpp
  ${TD_SOURCE_DIR}/Emulator/cpu/hd63701/*.cpp
  ${TD_SOURCE_DIR}/Emulator/cpu/m6809/*.cpp
  ${TD_SOURCE_DIR}/Emulator/cpu/m68000/*.cpp
  ${TD_SOURCE_DIR}/Emulator/cpu/z80/*.cpp
  ${TD_SOURCE_DIR}/Emulator/sound/*.cpp
  ${TD_SOURCE_DIR}/Emulator/runtime/*.cpp
  ${TD_SOURCE_DIR}/Emulator/boards/*.cpp
  ${TD_SOURCE_DIR}/platform/files/*.cpp)
file(GLOB romkit_sources CONFIGURE_DEPENDS ${TD_SOURCE_DIR}/tools/romkit/*.cpp)
list(FILTER romkit_sources EXCLUDE REGEX "/main\\.cpp$")

td_add_fuzzer(NAME emu_board_state_fuzzer FUZZER ${TD_FUZZ_DIR}/BoardStateFuzzer.cpp
              SOURCES ${emulator_sources} ${romkit_sources})
target_include_directories(emu_board_state_fuzzer PRIVATE ${TD_SOURCE_DIR} ${TD_SOURCE_DIR}/ZentraPeer/include)
target_link_libraries(emu_board_state_fuzzer PRIVATE PkgConfig::SPEEXDSP Threads::Threads)
