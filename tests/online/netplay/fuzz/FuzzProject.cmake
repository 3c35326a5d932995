# Included from the small project that tests/support/fuzz/run_fuzzer.sh writes
# into its work folder: builds the netplay host fuzzer from the netplay,
# rollback, emulator-runtime and save-state sources (the peer library's
# public headers only).
#   TD_SOURCE_DIR  the source root
#   TD_FUZZ_DIR    this folder
find_package(Threads REQUIRED)

file(GLOB netplay_sources CONFIGURE_DEPENDS
  ${TD_SOURCE_DIR}/online/netplay/*.cpp
  ${TD_SOURCE_DIR}/online/rollback/*.cpp
  ${TD_SOURCE_DIR}/Emulator/runtime/*.cpp
  ${TD_SOURCE_DIR}/Emulator/state/*.cpp
  ${TD_SOURCE_DIR}/platform/files/*.cpp)

td_add_fuzzer(NAME netplay_host_fuzzer FUZZER ${TD_FUZZ_DIR}/NetplayHostFuzzer.cpp
              SOURCES ${netplay_sources})
target_include_directories(netplay_host_fuzzer PRIVATE ${TD_SOURCE_DIR}
                           ${TD_SOURCE_DIR}/ZentraPeer/include)
target_link_libraries(netplay_host_fuzzer PRIVATE Threads::Threads)
