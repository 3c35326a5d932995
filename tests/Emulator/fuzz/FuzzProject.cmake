# Included from the small project that tests/support/fuzz/run_fuzzer.sh writes
# into the emulator's shared fuzz folder: one instrumented build of the
# emulator's sources and of the online match's (netplay host and rollback
# core), and the fuzzers over them: the save states' CPU and chip blocks
# (tests/Emulator/state/fuzz), the boards' blocks with the synthetic ROM sets
# (tests/Emulator/boards/fuzz), the boards on patched ROM images
# (tests/Emulator/boards/romfuzz), what a lobby member sends a match's host
# (tests/online/netplay/fuzz) and the rollback messages
# (tests/online/rollback/fuzz). Their tests share the folder (run one at a
# time), so each source is compiled once.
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
td_add_fuzzer(NAME emu_board_rom_fuzzer FUZZER ${tests}/Emulator/boards/romfuzz/BoardRomFuzzer.cpp
              SOURCES ${romkit_sources})
foreach(fuzzer emu_state_fuzzer emu_board_state_fuzzer emu_board_rom_fuzzer)
  target_link_libraries(${fuzzer} PRIVATE emu_fuzz_library)
endforeach()

# The online match over the emulator's runtime; its sources build warning-free
# under clang too.
file(GLOB online_sources CONFIGURE_DEPENDS
  ${TD_SOURCE_DIR}/online/netplay/*.cpp
  ${TD_SOURCE_DIR}/online/rollback/*.cpp)
add_library(online_fuzz_library STATIC ${online_sources})
set_target_properties(online_fuzz_library PROPERTIES
  CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
target_compile_options(online_fuzz_library PRIVATE -Wall -Wextra -Werror)
target_link_libraries(online_fuzz_library PUBLIC emu_fuzz_library)
td_add_fuzzer(NAME netplay_host_fuzzer FUZZER ${tests}/online/netplay/fuzz/NetplayHostFuzzer.cpp)
td_add_fuzzer(NAME rollback_message_fuzzer FUZZER ${tests}/online/rollback/fuzz/MessageFuzzer.cpp)
foreach(fuzzer netplay_host_fuzzer rollback_message_fuzzer)
  target_link_libraries(${fuzzer} PRIVATE online_fuzz_library)
endforeach()
