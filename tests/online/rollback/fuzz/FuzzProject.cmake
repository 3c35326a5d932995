# Included from the small project that run_fuzzer.sh writes into its work
# folder: builds the rollback message fuzzer with clang, libFuzzer, ASan and
# UBSan from the rollback sources.
#   RB_SOURCE_ROOT  the project's source root
#   RB_FUZZ_DIR     this folder
set(sanitize -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
             -fno-omit-frame-pointer)
file(GLOB rollback_sources ${RB_SOURCE_ROOT}/online/rollback/*.cpp)

add_executable(rollback_message_fuzzer ${RB_FUZZ_DIR}/MessageFuzzer.cpp ${rollback_sources})
set_target_properties(rollback_message_fuzzer PROPERTIES
  CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
target_include_directories(rollback_message_fuzzer PRIVATE ${RB_SOURCE_ROOT})
target_compile_options(rollback_message_fuzzer PRIVATE -g -O1 -Wall -Wextra -Werror ${sanitize})
target_link_options(rollback_message_fuzzer PRIVATE ${sanitize})
find_package(Threads REQUIRED)
target_link_libraries(rollback_message_fuzzer PRIVATE Threads::Threads)
