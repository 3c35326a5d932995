# Included from the small project that tests/support/fuzz/run_fuzzer.sh writes
# into its work folder: builds the store stand-in's fuzzer from its sources.
#   TD_SOURCE_DIR  the source root
#   TD_FUZZ_DIR    this folder
find_package(PkgConfig REQUIRED)
pkg_check_modules(STORE_DEPS REQUIRED IMPORTED_TARGET jsoncpp libcrypto)

set(steam ${TD_SOURCE_DIR}/platform/steam)
td_add_fuzzer(NAME steam_store_fuzzer FUZZER ${TD_FUZZ_DIR}/SteamStoreFuzzer.cpp
  SOURCES ${steam}/SteamStore.cpp ${steam}/steam_api.cpp
          ${TD_SOURCE_DIR}/platform/files/AtomicFile.cpp
          ${TD_SOURCE_DIR}/platform/files/PrintableText.cpp)
target_include_directories(steam_store_fuzzer PRIVATE ${TD_SOURCE_DIR})
target_link_libraries(steam_store_fuzzer PRIVATE PkgConfig::STORE_DEPS)
