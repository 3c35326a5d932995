# Included from the small project that tests/support/fuzz/run_fuzzer.sh writes
# into the peer library's shared fuzz folder: one instrumented build of the
# whole peer library (its sources, the peer core, the reliable-UDP layer and
# the schemas that the main build generated) and every fuzzer over it: the C
# interface's call sequences, the peer-to-peer handlers, the lobby's traffic
# and the web answers. The four tests share the folder (run one at a time), so
# the library is compiled once.
#   TD_SOURCE_DIR     the project's source root
#   ZP_GENERATED_DIR  folder of the generated .pb.cc / .pb.h files
#   TD_FUZZ_DIR       this folder
include(${TD_SOURCE_DIR}/tests/support/fuzz/PeerLibraryPackages.cmake)

file(GLOB_RECURSE library_sources CONFIGURE_DEPENDS ${TD_SOURCE_DIR}/ZentraPeer/Source/*.cpp
     ${TD_SOURCE_DIR}/VyxUtils/Source/*.cpp)
# The lobby fuzzers hand the library their own HTTP client in place of
# libcurl's; the C-interface and peer-to-peer fuzzers link libcurl's (below:
# a batch that the handlers need also holds the peer context, which makes it).
set(threaded_http_client ${TD_SOURCE_DIR}/ZentraPeer/Source/Backend/Http/ThreadedHttpClient.cpp)
list(REMOVE_ITEM library_sources ${threaded_http_client})
file(GLOB raknet_sources CONFIGURE_DEPENDS ${TD_SOURCE_DIR}/platform/raknet/*.cpp)
file(GLOB generated CONFIGURE_DEPENDS ${ZP_GENERATED_DIR}/*.pb.cc)

add_library(zentra_fuzz_library STATIC ${library_sources} ${raknet_sources} ${generated}
            ${TD_SOURCE_DIR}/ZentraProtocols/Source/SchemaRegistration.cpp)
set_target_properties(zentra_fuzz_library PROPERTIES
  CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
target_compile_options(zentra_fuzz_library PUBLIC -gline-tables-only -O1 -fno-omit-frame-pointer
  -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
target_include_directories(zentra_fuzz_library PUBLIC
  ${TD_SOURCE_DIR} ${TD_SOURCE_DIR}/ZentraPeer/include ${ZP_GENERATED_DIR}/../.. ${ZP_GENERATED_DIR})
target_link_libraries(zentra_fuzz_library PUBLIC protobuf::libprotobuf Boost::system Boost::chrono
  Boost::date_time Boost::filesystem JsonCpp::JsonCpp CURL::libcurl OpenSSL::SSL OpenSSL::Crypto
  Threads::Threads PkgConfig::ENET PkgConfig::MINIUPNPC)

# Compiled in batches: the library's units share most of their headers (asio,
# OpenSSL, protobuf), which a batch parses once. Left apart: the generated
# schema sources and the few units whose file-local names repeat another's.
set_target_properties(zentra_fuzz_library PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
set_source_files_properties(${generated}
  ${TD_SOURCE_DIR}/ZentraPeer/Source/WebApi/PeerMultiplayerWebApiHttpClient.cpp
  ${TD_SOURCE_DIR}/ZentraPeer/Source/WebApi/UsersWebApiHttpClient.cpp
  ${TD_SOURCE_DIR}/ZentraPeer/Source/Transport/TcpSocket.cpp
  ${TD_SOURCE_DIR}/VyxUtils/Source/records/StatsRecords.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

set(tests ${TD_SOURCE_DIR}/tests/ZentraPeer)
foreach(fuzzer zentra_c_interface_fuzzer:api/fuzz/CInterfaceFuzzer:${threaded_http_client}
               p2p_handler_fuzzer:p2p/fuzz/HandlerFuzzer:${threaded_http_client}
               lobby_traffic_fuzzer:lobby/fuzz/LobbyTrafficFuzzer:${tests}/lobby/fuzz/FuzzWorld.cpp
               web_answer_fuzzer:lobby/fuzz/WebAnswerFuzzer:${tests}/lobby/fuzz/FuzzWorld.cpp)
  string(REPLACE ":" ";" parts ${fuzzer})
  list(GET parts 0 name)
  list(GET parts 1 file)
  list(SUBLIST parts 2 1 sources)
  td_add_fuzzer(NAME ${name} FUZZER ${tests}/${file}.cpp SOURCES ${sources})
  target_link_libraries(${name} PRIVATE zentra_fuzz_library)
  # The peer core's Property has a virtual interface and a non-virtual
  # destructor (never deleted through its base); clang warns where its
  # containers are instantiated.
  set_property(SOURCE ${tests}/${file}.cpp APPEND PROPERTY COMPILE_OPTIONS
               -Wno-delete-non-abstract-non-virtual-dtor)
endforeach()
