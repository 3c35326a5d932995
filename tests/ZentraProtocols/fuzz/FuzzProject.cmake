# Included from the small project that run_fuzzer.sh writes into its work
# folder: builds the envelope fuzzer with clang, libFuzzer, ASan and UBSan from
# the schema sources that the main build generated.
#   ZP_GENERATED_DIR  folder of the generated .pb.cc / .pb.h files
#   ZP_SOURCE_DIR     ZentraProtocols/Source
#   ZP_FUZZ_DIR       this folder
find_package(Protobuf 3.21 REQUIRED)

set(sanitize -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
             -fno-omit-frame-pointer)
set(schemas zentra_desktop_service zentra_peer_to_peer zentra_peer_to_server vyx_pb
            zentra_connection)
set(generated)
foreach(name ${schemas})
  list(APPEND generated ${ZP_GENERATED_DIR}/${name}.pb.cc)
endforeach()

add_executable(zentra_envelope_fuzzer ${ZP_FUZZ_DIR}/EnvelopeFuzzer.cpp ${generated})
set_target_properties(zentra_envelope_fuzzer PROPERTIES
  CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
target_include_directories(zentra_envelope_fuzzer PRIVATE
  ${ZP_SOURCE_DIR}/../.. ${ZP_GENERATED_DIR}/../.. ${ZP_GENERATED_DIR})
target_compile_options(zentra_envelope_fuzzer PRIVATE -g -O1 ${sanitize})
target_link_options(zentra_envelope_fuzzer PRIVATE ${sanitize})
target_link_libraries(zentra_envelope_fuzzer PRIVATE protobuf::libprotobuf)
set_source_files_properties(${ZP_FUZZ_DIR}/EnvelopeFuzzer.cpp PROPERTIES
  COMPILE_OPTIONS "-Wall;-Wextra;-Werror")
