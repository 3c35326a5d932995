# Included from the small project that tests/support/fuzz/run_fuzzer.sh writes
# into its work folder: builds the lobby-layer fuzzers (the lobby's traffic
# into a real lobby context, and the web answers into the web clients) over
# one instrumented build of the whole peer library, the reliable-UDP layer
# and the schemas that the main build generated. Both tests share the folder
# (run one at a time), so the library is built once.
#   TD_SOURCE_DIR     the project's source root
#   ZP_GENERATED_DIR  folder of the generated .pb.cc / .pb.h files
#   TD_FUZZ_DIR       this folder
include(${TD_SOURCE_DIR}/tests/support/fuzz/PeerLibraryPackages.cmake)

file(GLOB_RECURSE library_sources CONFIGURE_DEPENDS ${TD_SOURCE_DIR}/ZentraPeer/Source/*.cpp
     ${TD_SOURCE_DIR}/VyxUtils/Source/*.cpp)
# The fuzzers hand the library their own HTTP client in place of libcurl's.
list(FILTER library_sources EXCLUDE REGEX "/Backend/Http/ThreadedHttpClient\\.cpp$")
file(GLOB raknet_sources CONFIGURE_DEPENDS ${TD_SOURCE_DIR}/platform/raknet/*.cpp)
file(GLOB generated CONFIGURE_DEPENDS ${ZP_GENERATED_DIR}/*.pb.cc)

add_library(zentra_fuzz_library STATIC ${library_sources} ${raknet_sources} ${generated})
set_target_properties(zentra_fuzz_library PROPERTIES
  CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
target_compile_options(zentra_fuzz_library PUBLIC -g -O1 -fno-omit-frame-pointer
  -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
target_include_directories(zentra_fuzz_library PUBLIC
  ${TD_SOURCE_DIR} ${TD_SOURCE_DIR}/ZentraPeer/include ${ZP_GENERATED_DIR}/../.. ${ZP_GENERATED_DIR})
target_link_libraries(zentra_fuzz_library PUBLIC protobuf::libprotobuf Boost::system Boost::chrono
  Boost::date_time Boost::filesystem JsonCpp::JsonCpp CURL::libcurl OpenSSL::SSL OpenSSL::Crypto
  Threads::Threads PkgConfig::ENET PkgConfig::MINIUPNPC)

foreach(fuzzer lobby_traffic_fuzzer:LobbyTrafficFuzzer web_answer_fuzzer:WebAnswerFuzzer)
  string(REPLACE ":" ";" parts ${fuzzer})
  list(GET parts 0 name)
  list(GET parts 1 file)
  td_add_fuzzer(NAME ${name} FUZZER ${TD_FUZZ_DIR}/${file}.cpp
                SOURCES ${TD_FUZZ_DIR}/FuzzWorld.cpp)
  target_link_libraries(${name} PRIVATE zentra_fuzz_library)
  # The peer core's Property has a virtual interface and a non-virtual
  # destructor (never deleted through its base); clang warns where its
  # containers are instantiated.
  set_property(SOURCE ${TD_FUZZ_DIR}/${file}.cpp APPEND PROPERTY COMPILE_OPTIONS
               -Wno-delete-non-abstract-non-virtual-dtor)
endforeach()
