# Included from the small project that tests/support/fuzz/run_fuzzer.sh writes
# into its work folder: builds the peer-to-peer handler fuzzer from the
# sources of the P2P layer, the peer core, the reliable-UDP layer and the
# schemas that the main build generated.
#   P2P_SOURCE_ROOT   the project's source root
#   ZP_GENERATED_DIR  folder of the generated .pb.cc / .pb.h files
#   TD_FUZZ_DIR       this folder
find_package(Protobuf 3.21 REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS system chrono date_time filesystem)
find_package(jsoncpp CONFIG REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)

file(GLOB p2p_sources CONFIGURE_DEPENDS ${P2P_SOURCE_ROOT}/ZentraPeer/Source/P2P/*.cpp)
file(GLOB_RECURSE vyx_sources CONFIGURE_DEPENDS ${P2P_SOURCE_ROOT}/VyxUtils/Source/*.cpp)
file(GLOB raknet_sources CONFIGURE_DEPENDS ${P2P_SOURCE_ROOT}/platform/raknet/*.cpp)
set(generated)
foreach(name zentra_peer_to_peer zentra_peer_to_server zentra_connection)
  list(APPEND generated ${ZP_GENERATED_DIR}/${name}.pb.cc)
endforeach()

td_add_fuzzer(NAME p2p_handler_fuzzer FUZZER ${TD_FUZZ_DIR}/HandlerFuzzer.cpp
              SOURCES ${p2p_sources} ${vyx_sources} ${raknet_sources} ${generated})
target_include_directories(p2p_handler_fuzzer PRIVATE
  ${P2P_SOURCE_ROOT} ${ZP_GENERATED_DIR}/../.. ${ZP_GENERATED_DIR})
target_link_libraries(p2p_handler_fuzzer PRIVATE protobuf::libprotobuf Boost::system Boost::chrono
  Boost::date_time Boost::filesystem JsonCpp::JsonCpp Threads::Threads PkgConfig::ENET)
# The peer core's Property has a virtual interface and a non-virtual
# destructor (never deleted through its base); clang warns where the fuzzer
# instantiates its vectors.
set_property(SOURCE ${TD_FUZZ_DIR}/HandlerFuzzer.cpp APPEND PROPERTY COMPILE_OPTIONS
             -Wno-delete-non-abstract-non-virtual-dtor)
