# Installs the build tree into a fresh prefix, builds the consumer project
# against it and runs both of its programs. Arguments (-D): BUILD_DIR,
# SOURCE_DIR (this folder), WORK_DIR, GENERATOR, C_COMPILER, C_FLAGS,
# LINKER_FLAGS, ISOLATED.
set(prefix ${WORK_DIR}/prefix)
set(consumer ${WORK_DIR}/build)
file(REMOVE_RECURSE ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN}\nfailed (${result}):\n${out}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
# pkg-config must find the file through its search path alone, and the CMake
# package through the prefix alone.
set(ENV{PKG_CONFIG_PATH} "")
file(GLOB_RECURSE pc_files ${prefix}/*/vexlor.pc)
list(LENGTH pc_files pc_count)
if(NOT pc_count EQUAL 1)
  message(FATAL_ERROR "expected one vexlor.pc under ${prefix}, found: ${pc_files}")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${consumer} -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${C_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}" -DCMAKE_PREFIX_PATH=${prefix}
    -DPKG_CONFIG_USE_CMAKE_PREFIX_PATH=OFF)
run(${CMAKE_COMMAND} --build ${consumer})
run(${ISOLATED} ${consumer}/consumer_cmake)
run(${ISOLATED} ${consumer}/consumer_pkgconfig)
