# Installs the build tree into a fresh prefix, builds the consumer project
# against it and runs both of its programs, then a host compiled and linked
# with nothing but the pkg-config flags; last, checks the pkg-config file of
# an install under /usr (staged). Arguments (-D): BUILD_DIR, SOURCE_DIR (this
# folder), WORK_DIR, GENERATOR, C_COMPILER, C_FLAGS, LINKER_FLAGS, ISOLATED.
set(prefix ${WORK_DIR}/prefix)
set(consumer ${WORK_DIR}/build)
file(REMOVE_RECURSE ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN}\nfailed (${result}):\n${out}")
  endif()
endfunction()

find_program(PKG_CONFIG pkg-config REQUIRED)
# `pkg-config ARGUMENTS` into `variable`, stripped.
function(pkg_config variable)
  execute_process(COMMAND ${PKG_CONFIG} ${ARGN} vexlor RESULT_VARIABLE result OUTPUT_VARIABLE out
                  ERROR_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "pkg-config ${ARGN} vexlor failed (${result}):\n${out}")
  endif()
  set(${variable} "${out}" PARENT_SCOPE)
endfunction()

function(expect_equal what actual expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what}:\n  \"${actual}\"\nexpected\n  \"${expected}\"")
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

# Plain paths, and a run path: the prefix is outside the loader's search.
get_filename_component(libdir ${pc_dir} DIRECTORY)
pkg_config(flags --cflags --libs)
expect_equal("pkg-config --cflags --libs vexlor" "${flags}"
             "-I${prefix}/include -L${libdir} -Wl,-rpath,${libdir} -lvexlor")
separate_arguments(flag_list UNIX_COMMAND "${flags}")
separate_arguments(c_flag_list UNIX_COMMAND "${C_FLAGS}")
separate_arguments(linker_flag_list UNIX_COMMAND "${LINKER_FLAGS}")
run(${C_COMPILER} ${c_flag_list} ${SOURCE_DIR}/consumer.c -o ${WORK_DIR}/consumer_plain ${flag_list}
    ${linker_flag_list})
unset(ENV{LD_LIBRARY_PATH})
run(${ISOLATED} ${WORK_DIR}/consumer_plain)

# Under /usr the loader finds the library by itself: plain system paths, no run path.
set(stage ${WORK_DIR}/stage)
set(ENV{DESTDIR} ${stage})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr)
unset(ENV{DESTDIR})
file(GLOB_RECURSE system_pc ${stage}/usr/*/vexlor.pc)
get_filename_component(system_pc_dir ${system_pc} DIRECTORY)
get_filename_component(system_libdir ${system_pc_dir} DIRECTORY)
string(REPLACE "${stage}" "" system_libdir "${system_libdir}")
set(ENV{PKG_CONFIG_PATH} ${system_pc_dir})
pkg_config(system_includedir --variable=includedir)
expect_equal("includedir under /usr" "${system_includedir}" "/usr/include")
pkg_config(system_pc_libdir --variable=libdir)
expect_equal("libdir under /usr" "${system_pc_libdir}" "${system_libdir}")
pkg_config(system_libs --libs)
if(system_libs MATCHES "rpath")
  message(FATAL_ERROR "a run path under /usr: ${system_libs}")
endif()
