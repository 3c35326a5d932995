# Included from the small project that tests/support/fuzz/run_fuzzer.sh writes
# into its work folder: builds the connected-peer fuzzer from the reliable-UDP
# layer's sources.
#   TD_SOURCE_DIR  the source root
#   TD_FUZZ_DIR    this folder
find_package(PkgConfig REQUIRED)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
find_package(Threads REQUIRED)

file(GLOB raknet_sources CONFIGURE_DEPENDS ${TD_SOURCE_DIR}/platform/raknet/*.cpp)

td_add_fuzzer(NAME raknet_peer_fuzzer FUZZER ${TD_FUZZ_DIR}/PeerMessageFuzzer.cpp
              SOURCES ${raknet_sources})
target_include_directories(raknet_peer_fuzzer PRIVATE ${TD_SOURCE_DIR})
target_link_libraries(raknet_peer_fuzzer PRIVATE PkgConfig::ENET Threads::Threads ${CMAKE_DL_LIBS})
