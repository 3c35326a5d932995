# Included from the small project that tests/support/fuzz/run_fuzzer.sh writes
# into its work folder: builds the rollback message fuzzer from the rollback
# sources.
#   RB_SOURCE_ROOT  the project's source root
#   TD_FUZZ_DIR     this folder
file(GLOB rollback_sources CONFIGURE_DEPENDS ${RB_SOURCE_ROOT}/online/rollback/*.cpp)

td_add_fuzzer(NAME rollback_message_fuzzer FUZZER ${TD_FUZZ_DIR}/MessageFuzzer.cpp
              SOURCES ${rollback_sources})
target_include_directories(rollback_message_fuzzer PRIVATE ${RB_SOURCE_ROOT})
# The rollback sources themselves build warning-free too.
target_compile_options(rollback_message_fuzzer PRIVATE -Wall -Wextra -Werror)
find_package(Threads REQUIRED)
target_link_libraries(rollback_message_fuzzer PRIVATE Threads::Threads)
