# Fails unless LIBRARY's dynamic symbol table defines the five entry points,
# the type information (typeinfo and its name) of the foundation's exception
# classes that a host or a library must catch by type, and nothing else.
# Run as: cmake -DNM=<nm> -DLIBRARY=<file> -P CheckExports.cmake
cmake_policy(SET CMP0057 NEW)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(entries)
set(typeinfo)
set(unexpected)
foreach(line ${lines})
  string(REGEX REPLACE "^.* " "" name "${line}")
  string(REGEX REPLACE "@.*$" "" name "${name}")
  if(name MATCHES "^VELOAuthSvc(Init|Run|Finalize|Pause|Resume)$")
    list(APPEND entries ${name})
  elseif(name MATCHES "^_ZT[IS]N6halden3kel(9exception[0-9]+[A-Za-z0-9]+|5osdep11OSException|5osdep10PosixError)E$")
    list(APPEND typeinfo ${name})
  else()
    list(APPEND unexpected ${name})
  endif()
endforeach()
if(unexpected)
  message(FATAL_ERROR "exported beyond the entry points and exception type information: ${unexpected}")
endif()
list(SORT entries)
set(expected VELOAuthSvcFinalize VELOAuthSvcInit VELOAuthSvcPause VELOAuthSvcResume VELOAuthSvcRun)
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "entry points: ${entries}\nexpected: ${expected}")
endif()
# The classes that cross the boundary: what the authentication library throws
# into the loader, and what leaves the initialisation towards the host.
foreach(class 9exception9Exception 9exception19WrongLibraryVersion 5osdep11OSException
    5osdep10PosixError)
  foreach(kind I S)
    if(NOT "_ZT${kind}N6halden3kel${class}E" IN_LIST typeinfo)
      message(FATAL_ERROR "missing _ZT${kind}N6halden3kel${class}E")
    endif()
  endforeach()
endforeach()
message(STATUS "exports: ${entries} and ${typeinfo}")
