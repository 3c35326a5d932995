# Included from the small project that tests/support/fuzz/run_fuzzer.sh writes
# into its work folder: builds the save-state fuzzer from the emulator's sources.
#   TD_SOURCE_DIR  the source root
#   TD_FUZZ_DIR    this folder
find_package(PkgConfig REQUIRED)
pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)

file(GLOB emulator_sources CONFIGURE_DEPENDS
  ${TD_SOURCE_DIR}/Emulator/state/*.cpp
  ${TD_SOURCE_DIR}/Emulator/cpu/*.cpp
  ${TD_SOURCE_DIR}/Emulator/cpu/hd6309/*.cpp
  ${TD_SOURCE_DIR}/Emulator/cpu/hd63701/*.cpp
  ${TD_SOURCE_DIR}/Emulator/cpu/m6809/*.cpp
  ${TD_SOURCE_DIR}/Emulator/cpu/m68000/*.cpp
  ${TD_SOURCE_DIR}/Emulator/cpu/z80/*.cpp
  ${TD_SOURCE_DIR}/Emulator/sound/*.cpp)

td_add_fuzzer(NAME emu_state_fuzzer FUZZER ${TD_FUZZ_DIR}/StateFuzzer.cpp
              SOURCES ${TD_SOURCE_DIR}/tests/support/FlatBus.cpp ${emulator_sources})
target_include_directories(emu_state_fuzzer PRIVATE ${TD_SOURCE_DIR})
target_link_libraries(emu_state_fuzzer PRIVATE PkgConfig::SPEEXDSP)
