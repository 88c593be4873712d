# Fails unless LIBRARY's dynamic symbol table defines exactly the functions
# in EXPECTED (sorted). Run as:
#   cmake -DNM=<nm> -DLIBRARY=<file> -DEXPECTED=<a;b> -P CheckExports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names)
foreach(line ${lines})
  string(REGEX REPLACE "^.* " "" name "${line}")
  string(REGEX REPLACE "@.*$" "" name "${name}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
if(NOT names STREQUAL EXPECTED)
  message(FATAL_ERROR "exported: ${names}\nexpected: ${EXPECTED}")
endif()
message(STATUS "exports: ${names}")
