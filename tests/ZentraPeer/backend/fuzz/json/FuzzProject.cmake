# Included from the small project that tests/support/fuzz/run_fuzzer.sh writes
# into its work folder: builds the JSON-layer fuzzer from the backend's JSON
# and HTTP-record sources against the system's jsoncpp.
#   TD_SOURCE_DIR  the source root
#   TD_FUZZ_DIR    this folder
find_package(jsoncpp CONFIG REQUIRED)

td_add_fuzzer(NAME zentra_json_fuzzer FUZZER ${TD_FUZZ_DIR}/JsonFuzzer.cpp
              SOURCES ${TD_SOURCE_DIR}/ZentraPeer/Source/Backend/Json/Json.cpp
                      ${TD_SOURCE_DIR}/ZentraPeer/Source/Backend/Http/HttpMessages.cpp)
target_include_directories(zentra_json_fuzzer PRIVATE ${TD_SOURCE_DIR})
target_link_libraries(zentra_json_fuzzer PRIVATE JsonCpp::JsonCpp)
