# Installs the build into a temporary prefix, builds the consumer programs
# against it (find_package and pkg-config) and runs them. Arguments:
# BUILD_DIR, CONSUMER_DIR, WORK_DIR, GENERATOR.
include(${CMAKE_CURRENT_LIST_DIR}/InstallPrefix.cmake)
foreach(path include/Zentra/IZentra.h include/Zentra/ZentraC.h lib/cmake/Zentra/ZentraConfig.cmake)
  if(NOT EXISTS ${prefix}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
file(GLOB pkgconfig ${prefix}/lib*/pkgconfig/zentra.pc ${prefix}/lib/*/pkgconfig/zentra.pc)
list(GET pkgconfig 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
get_filename_component(lib_dir ${pc_dir} DIRECTORY)

# The consumer's list is kept as CMakeLists.txt.in so that the test tree
# does not take it for one of its own folders.
set(source ${WORK_DIR}/src)
file(COPY ${CONSUMER_DIR}/consumer.c ${CONSUMER_DIR}/consumer.cpp DESTINATION ${source})
configure_file(${CONSUMER_DIR}/CMakeLists.txt.in ${source}/CMakeLists.txt COPYONLY)

set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(${CMAKE_COMMAND} -S ${source} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
set(ENV{LD_LIBRARY_PATH} ${lib_dir})
run(${WORK_DIR}/build/consumer_cpp)
run(${WORK_DIR}/build/consumer_c)
