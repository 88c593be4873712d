# Fails unless LIBRARY's dynamic symbol table defines exactly the seven host
# functions. Run as: cmake -DNM=<nm> -DLIBRARY=<file> -P CheckExports.cmake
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
set(expected
  GetAuthDetails_C_REST_HALDEN_VELO_
  ReadFormData_C_REST_HALDEN_VELO_
  ReadRequestVariable_C_REST_HALDEN_VELO_
  SetHTTPHeaderNameValue_C_REST_HALDEN_VELO_
  SetHTTPResponseCode_HALDEN_VELO_
  SetHTTPResponseMimeType_C_REST_HALDEN_VELO_
  WriteOutput_C_REST_HALDEN_VELO_)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: ${names}\nexpected: ${expected}")
endif()
message(STATUS "exports: ${names}")
