# Included from the small project that tests/support/fuzz/run_fuzzer.sh writes
# into its work folder: builds the C-interface fuzzer from the whole peer
# library (its sources, the peer core, the reliable-UDP layer and the schemas
# that the main build generated) against the system's libraries.
#   TD_SOURCE_DIR     the source root
#   ZP_GENERATED_DIR  folder of the generated .pb.cc / .pb.h files
#   TD_FUZZ_DIR       this folder
include(${TD_SOURCE_DIR}/tests/support/fuzz/PeerLibraryPackages.cmake)

file(GLOB_RECURSE peer_sources CONFIGURE_DEPENDS ${TD_SOURCE_DIR}/ZentraPeer/Source/*.cpp)
file(GLOB_RECURSE vyx_sources CONFIGURE_DEPENDS ${TD_SOURCE_DIR}/VyxUtils/Source/*.cpp)
file(GLOB raknet_sources CONFIGURE_DEPENDS ${TD_SOURCE_DIR}/platform/raknet/*.cpp)
set(generated ${TD_SOURCE_DIR}/ZentraProtocols/Source/SchemaRegistration.cpp)
foreach(name zentra_desktop_service zentra_peer_to_peer zentra_peer_to_server vyx_pb
             zentra_connection)
  list(APPEND generated ${ZP_GENERATED_DIR}/${name}.pb.cc)
endforeach()

td_add_fuzzer(NAME zentra_c_interface_fuzzer FUZZER ${TD_FUZZ_DIR}/CInterfaceFuzzer.cpp
              SOURCES ${peer_sources} ${vyx_sources} ${raknet_sources} ${generated})
target_include_directories(zentra_c_interface_fuzzer PRIVATE
  ${TD_SOURCE_DIR} ${TD_SOURCE_DIR}/ZentraPeer/include ${ZP_GENERATED_DIR}/../..
  ${ZP_GENERATED_DIR})
target_link_libraries(zentra_c_interface_fuzzer PRIVATE protobuf::libprotobuf Boost::system
  Boost::chrono Boost::date_time Boost::filesystem JsonCpp::JsonCpp CURL::libcurl
  OpenSSL::SSL OpenSSL::Crypto Threads::Threads PkgConfig::ENET PkgConfig::MINIUPNPC)
# The peer core's Property has a virtual interface and a non-virtual
# destructor (never deleted through its base); clang warns where the fuzzer
# instantiates its vectors.
set_property(SOURCE ${TD_FUZZ_DIR}/CInterfaceFuzzer.cpp APPEND PROPERTY COMPILE_OPTIONS
             -Wno-delete-non-abstract-non-virtual-dtor)
