# Included from the small project that tests/support/fuzz/run_fuzzer.sh writes
# into its work folder: builds the response-header fuzzer from the backend's
# HTTP-record sources (which read error bodies with the JSON layer).
#   TD_SOURCE_DIR  the source root
#   TD_FUZZ_DIR    this folder
find_package(jsoncpp CONFIG REQUIRED)

td_add_fuzzer(NAME zentra_header_fuzzer FUZZER ${TD_FUZZ_DIR}/HeaderFuzzer.cpp
              SOURCES ${TD_SOURCE_DIR}/ZentraPeer/Source/Backend/Json/Json.cpp
                      ${TD_SOURCE_DIR}/ZentraPeer/Source/Backend/Http/HttpMessages.cpp)
target_include_directories(zentra_header_fuzzer PRIVATE ${TD_SOURCE_DIR})
target_link_libraries(zentra_header_fuzzer PRIVATE JsonCpp::JsonCpp)
