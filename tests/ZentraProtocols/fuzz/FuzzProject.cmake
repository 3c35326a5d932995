# Included from the small project that tests/support/fuzz/run_fuzzer.sh writes
# into its work folder: builds the envelope fuzzer from the schema sources that
# the main build generated.
#   ZP_GENERATED_DIR  folder of the generated .pb.cc / .pb.h files
#   ZP_SOURCE_DIR     ZentraProtocols/Source
#   TD_FUZZ_DIR       this folder
find_package(Protobuf 3.21 REQUIRED)

set(schemas zentra_desktop_service zentra_peer_to_peer zentra_peer_to_server vyx_pb
            zentra_connection)
set(generated)
foreach(name ${schemas})
  list(APPEND generated ${ZP_GENERATED_DIR}/${name}.pb.cc)
endforeach()

td_add_fuzzer(NAME zentra_envelope_fuzzer FUZZER ${TD_FUZZ_DIR}/EnvelopeFuzzer.cpp
              SOURCES ${generated})
target_include_directories(zentra_envelope_fuzzer PRIVATE
  ${ZP_SOURCE_DIR}/../.. ${ZP_GENERATED_DIR}/../.. ${ZP_GENERATED_DIR})
target_link_libraries(zentra_envelope_fuzzer PRIVATE protobuf::libprotobuf)
