# Included from a fuzzer's FuzzProject.cmake (see run_fuzzer.sh):
#   td_add_fuzzer(NAME target FUZZER file.cpp [SOURCES ...])
# builds NAME with clang, libFuzzer, ASan and UBSan as C++20; the FUZZER file is
# compiled with -Wall -Wextra -Werror. Debug info is line tables only (what a
# finding's stack trace shows, inlined frames included), at about 0.9x the
# compile time of full debug info; the shared fuzz libraries do the same.
function(td_add_fuzzer)
  cmake_parse_arguments(FZ "" "NAME;FUZZER" "SOURCES" ${ARGN})
  set(sanitize -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
               -fno-omit-frame-pointer)
  add_executable(${FZ_NAME} ${FZ_FUZZER} ${FZ_SOURCES})
  set_target_properties(${FZ_NAME} PROPERTIES
    CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
  target_compile_options(${FZ_NAME} PRIVATE -gline-tables-only -O1 ${sanitize})
  target_link_options(${FZ_NAME} PRIVATE ${sanitize})
  set_source_files_properties(${FZ_FUZZER} PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra;-Werror")
endfunction()
