# Included from the small project that run_fuzzer.sh writes into its work
# folder: builds the save-state fuzzer with clang, libFuzzer, ASan and UBSan
# from the emulator's sources.
#   TD_SOURCE_DIR  the source root
#   TD_FUZZ_DIR    this folder
find_package(PkgConfig REQUIRED)
pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)

set(sanitize -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
             -fno-omit-frame-pointer)
file(GLOB emulator_sources
  ${TD_SOURCE_DIR}/Emulator/state/*.cpp
  ${TD_SOURCE_DIR}/Emulator/cpu/*.cpp
  ${TD_SOURCE_DIR}/Emulator/cpu/hd6309/*.cpp
  ${TD_SOURCE_DIR}/Emulator/cpu/hd63701/*.cpp
  ${TD_SOURCE_DIR}/Emulator/cpu/m6809/*.cpp
  ${TD_SOURCE_DIR}/Emulator/cpu/m68000/*.cpp
  ${TD_SOURCE_DIR}/Emulator/cpu/z80/*.cpp
  ${TD_SOURCE_DIR}/Emulator/sound/*.cpp)

add_executable(emu_state_fuzzer ${TD_FUZZ_DIR}/StateFuzzer.cpp
  ${TD_SOURCE_DIR}/tests/support/FlatBus.cpp ${emulator_sources})
set_target_properties(emu_state_fuzzer PROPERTIES
  CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
target_include_directories(emu_state_fuzzer PRIVATE ${TD_SOURCE_DIR})
target_compile_options(emu_state_fuzzer PRIVATE -g -O1 ${sanitize})
target_link_options(emu_state_fuzzer PRIVATE ${sanitize})
target_link_libraries(emu_state_fuzzer PRIVATE PkgConfig::SPEEXDSP)
set_source_files_properties(${TD_FUZZ_DIR}/StateFuzzer.cpp PROPERTIES
  COMPILE_OPTIONS "-Wall;-Wextra;-Werror")
