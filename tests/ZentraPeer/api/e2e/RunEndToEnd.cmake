# The two-process run: installs the build into a temporary prefix, builds
# e2e_peer against it with find_package, then runs run-e2e.sh (the loopback
# services, host and guest, bounded in time). Arguments: BUILD_DIR,
# SOURCE_DIR (this folder), WORK_DIR, GENERATOR, SERVICES (td-loopback-
# services), SECONDS (the bound of the run), PEER_OPTIONS (optional: a list
# of options for both processes, e.g. --lobby).
include(${CMAKE_CURRENT_LIST_DIR}/../InstallPrefix.cmake)
file(GLOB_RECURSE libraries ${prefix}/libZentra.so)
list(GET libraries 0 library)
get_filename_component(lib_dir ${library} DIRECTORY)

set(source ${WORK_DIR}/src)
file(COPY ${SOURCE_DIR}/e2e_peer.c ${SOURCE_DIR}/../../../support/zentra/LobbyListKeeper.cpp
     ${SOURCE_DIR}/../../../support/zentra/LobbyListKeeper.h DESTINATION ${source})
configure_file(${SOURCE_DIR}/CMakeLists.txt.in ${source}/CMakeLists.txt COPYONLY)
run(${CMAKE_COMMAND} -S ${source} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=RelWithDebInfo)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)

# The driver bounds every process itself; this bound is the last resort.
math(EXPR outer "${SECONDS} + 30")
execute_process(
  COMMAND bash ${SOURCE_DIR}/run-e2e.sh ${SERVICES} ${WORK_DIR}/build/e2e_peer ${lib_dir}
          ${WORK_DIR}/run ${SECONDS} ${PEER_OPTIONS}
  RESULT_VARIABLE status TIMEOUT ${outer})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the two-process run failed (${status})")
endif()
