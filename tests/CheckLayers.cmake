# Fails when a source file of the core or of a front end includes a header of
# a layer it may not use, or when the engine opens a file itself.
#   cmake -DSOURCE_DIR=<source tree> -P CheckLayers.cmake

# The folders each folder may include, besides its own and the standard and
# system headers.
set(allowed_model "")
set(allowed_io model)
set(allowed_engine model)
set(allowed_run model io engine)
set(allowed_fit model io engine)
set(allowed_fitter model io engine fit)
set(allowed_runner model io engine run)
set(allowed_ui model io engine run)
set(layers model io engine run fit runner fitter ui)

set(faults "")
foreach(layer IN LISTS layers)
  file(GLOB files ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.h)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      if(NOT header MATCHES "/")
        continue() # a header beside the file (the window's own)
      endif()
      string(REGEX REPLACE "/.*" "" folder "${header}")
      if(folder STREQUAL layer)
        continue()
      endif()
      list(FIND allowed_${layer} ${folder} found)
      if(found EQUAL -1)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
        string(APPEND faults "\n  ${shown} includes ${header}: ${layer}/ may include only ${layer}/ ${allowed_${layer}}")
      endif()
    endforeach()
  endforeach()
endforeach()

# The engine computes on data in memory; files are the business of io/.
file(GLOB engineFiles ${SOURCE_DIR}/engine/*.cpp ${SOURCE_DIR}/engine/*.h)
foreach(file IN LISTS engineFiles)
  file(STRINGS ${file} accesses REGEX "fopen|ifstream|ofstream|[^a-zA-Z_]open\\(|<fstream>|<cstdio>")
  foreach(line IN LISTS accesses)
    file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
    string(APPEND faults "\n  ${shown} accesses files: ${line}")
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "layering faults:${faults}")
endif()
list(LENGTH layers count)
message(STATUS "layers: ${count} folders checked")
