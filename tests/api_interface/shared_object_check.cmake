# Checks the built shared library as a host's loader sees it:
# - it exports exactly the functions its public header declares: a declared
#   function the library lacks fails a host's link, and a symbol exported beyond
#   them can capture a host's own definition;
# - it is bound at load time (-z now) and holds no unique symbols, without which
#   dlclose would never unload it;
# - its calls of its own exports need no relocation, so a host symbol of the same
#   name cannot capture them (-Bsymbolic-functions).
# Arguments (-D): NM, READELF, LIBRARY, HEADER.
function(output_of variable)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed: ${error}")
  endif()
  set(${variable} "${out}" PARENT_SCOPE)
endfunction()

file(READ ${HEADER} header)
string(REGEX MATCHALL "VX_API[^;(]*[ *]((CS_)?VX_[A-Za-z0-9_]+)\\(" declarations "${header}")
set(declared)
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE ".*[ *]((CS_)?VX_[A-Za-z0-9_]+)\\($" "\\1" name "${declaration}")
  list(APPEND declared ${name})
endforeach()
list(SORT declared)
list(LENGTH declared declared_count)
if(declared_count EQUAL 0)
  message(FATAL_ERROR "no VX_API declaration found in ${HEADER}")
endif()

output_of(symbols ${NM} -D --defined-only ${LIBRARY})
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* ([^ ]+)$" "\\1" name "${line}")
  list(APPEND exported ${name})
endforeach()
list(SORT exported)
if(NOT declared STREQUAL exported)
  set(missing ${declared})
  list(REMOVE_ITEM missing ${exported})
  set(extra ${exported})
  list(REMOVE_ITEM extra ${declared})
  message(FATAL_ERROR "declared but not exported: ${missing}\nexported but not declared: ${extra}")
endif()

output_of(dynamic ${READELF} -d -W ${LIBRARY})
if(NOT dynamic MATCHES "BIND_NOW|FLAGS_1[^\n]*NOW")
  message(FATAL_ERROR "not bound at load time:\n${dynamic}")
endif()
output_of(dynamic_symbols ${READELF} --dyn-syms -W ${LIBRARY})
if(dynamic_symbols MATCHES "UNIQUE")
  message(FATAL_ERROR "unique symbols, which keep dlclose from unloading:\n${dynamic_symbols}")
endif()
output_of(relocations ${READELF} -r -W ${LIBRARY})
string(REGEX MATCHALL "[^\n]* (CS_)?VX_[A-Za-z0-9_]+[^\n]*" own_calls "${relocations}")
if(own_calls)
  message(FATAL_ERROR "relocations against the library's own exports:\n${own_calls}")
endif()
message(STATUS "${declared_count} functions declared and exported; bound now, no unique symbols")
