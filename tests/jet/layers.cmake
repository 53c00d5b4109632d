# Fails when an include breaks the engine's layering: a file of src/jet may
# include only headers of its own layer or of a layer below it, and the
# program and the tools may include only the engine's public headers.
# Run as: cmake -DSOURCE_DIR=<checkout> -P layers.cmake
cmake_minimum_required(VERSION 3.20)
set(layers base format file read write save check)
set(public
    jet/base/error.h
    jet/base/links.h
    jet/format/names.h
    jet/format/text.h
    jet/file/journal.h
    jet/read/database.h
    jet/write/create_database.h
    jet/write/writer_text.h
    jet/save/updater.h
    jet/check/check.h)

set(faults "")
function(includes_of file out)
  file(STRINGS ${file} lines REGEX "^#include [<\"]jet/")
  set(found "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^#include [<\"]([^>\"]+)[>\"].*" "\\1" header "${line}")
    list(APPEND found ${header})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

foreach(layer IN LISTS layers)
  list(FIND layers ${layer} rank)
  file(GLOB files ${SOURCE_DIR}/src/jet/${layer}/*.h ${SOURCE_DIR}/src/jet/${layer}/*.cpp)
  foreach(file IN LISTS files)
    includes_of(${file} headers)
    foreach(header IN LISTS headers)
      string(REGEX REPLACE "^jet/([^/]+)/.*" "\\1" theirs "${header}")
      list(FIND layers ${theirs} their_rank)
      if(their_rank EQUAL -1 OR their_rank GREATER rank)
        file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
        list(APPEND faults "${name} (${layer}) includes ${header}")
      endif()
    endforeach()
  endforeach()
endforeach()

file(GLOB_RECURSE users ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/tools/*.h
     ${SOURCE_DIR}/tools/*.cpp)
foreach(file IN LISTS users)
  if(file MATCHES "/src/jet/")
    continue()
  endif()
  includes_of(${file} headers)
  foreach(header IN LISTS headers)
    if(NOT header IN_LIST public)
      file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
      list(APPEND faults "${name} includes the engine's internal ${header}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes against the engine's layers:\n  ${text}")
endif()
