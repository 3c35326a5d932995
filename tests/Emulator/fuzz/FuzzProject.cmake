# Included from the small project that tests/support/fuzz/run_fuzzer.sh writes
# into the emulator's shared fuzz folder: one instrumented build of the
# emulator's sources and both save-state fuzzers over it: the CPU and chip
# blocks (tests/Emulator/state/fuzz) and the boards' blocks with the synthetic
# ROM sets (tests/Emulator/boards/fuzz). The two tests share the folder (run
# one at a time), so the emulator is compiled once.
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
add_library(emu_fuzz_library STATIC ${emulator_sources})
set_target_properties(emu_fuzz_library PROPERTIES
  CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
target_compile_options(emu_fuzz_library PUBLIC -gline-tables-only -O1 -fno-omit-frame-pointer
  -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
target_include_directories(emu_fuzz_library PUBLIC ${TD_SOURCE_DIR} ${TD_SOURCE_DIR}/ZentraPeer/include)
target_link_libraries(emu_fuzz_library PUBLIC PkgConfig::SPEEXDSP Threads::Threads)

file(GLOB romkit_sources CONFIGURE_DEPENDS ${TD_SOURCE_DIR}/tools/romkit/*.cpp)
list(FILTER romkit_sources EXCLUDE REGEX "/main\\.cpp$")

set(tests ${TD_SOURCE_DIR}/tests)
td_add_fuzzer(NAME emu_state_fuzzer FUZZER ${tests}/Emulator/state/fuzz/StateFuzzer.cpp
              SOURCES ${tests}/support/FlatBus.cpp)
td_add_fuzzer(NAME emu_board_state_fuzzer FUZZER ${tests}/Emulator/boards/fuzz/BoardStateFuzzer.cpp
              SOURCES ${romkit_sources})
foreach(fuzzer emu_state_fuzzer emu_board_state_fuzzer)
  target_link_libraries(${fuzzer} PRIVATE emu_fuzz_library)
endforeach()
