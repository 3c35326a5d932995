# Included from the small project that tests/support/fuzz/run_fuzzer.sh writes
# into its work folder: builds the frame-decoder fuzzer from the framed
# connection's sources, the few utilities under it and the frame header schema
# that the main build generated.
#   TD_SOURCE_DIR     the source root
#   ZP_GENERATED_DIR  folder of the generated .pb.cc / .pb.h files
#   TD_FUZZ_DIR       this folder
find_package(Protobuf 3.21 REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS system chrono date_time)

set(transport ${TD_SOURCE_DIR}/ZentraPeer/Source/Transport)
set(utils ${TD_SOURCE_DIR}/VyxUtils/Source)
td_add_fuzzer(NAME zentra_frame_fuzzer FUZZER ${TD_FUZZ_DIR}/FrameFuzzer.cpp
              SOURCES ${transport}/Transport.cpp ${transport}/VyxPbConnection.cpp
                      ${transport}/VyxPbMessages.cpp
                      ${utils}/Logging/ContextLogger.cpp ${utils}/Logging/LogLevel.cpp
                      ${utils}/base/Errors.cpp ${utils}/base/StringFormat.cpp
                      ${utils}/base/Time.cpp
                      ${utils}/processing/DataProcessor.cpp ${utils}/processing/Scheduler.cpp
                      ${ZP_GENERATED_DIR}/vyx_pb.pb.cc)
target_include_directories(zentra_frame_fuzzer PRIVATE
  ${TD_SOURCE_DIR} ${ZP_GENERATED_DIR}/../..)
target_link_libraries(zentra_frame_fuzzer PRIVATE protobuf::libprotobuf
  Boost::system Boost::chrono Boost::date_time)
