# Fails when a source file of the core or of a front end includes a header of
# a layer it may not use, or when the engine opens a file itself.
#   cmake -DSOURCE_DIR=<source tree> -P CheckLayers.cmake

# The folders each folder may include, besides its own and the standard and
# system headers.
set(allowed_model "")
set(allowed_io model)
set(allowed_engine model)
set(allowed_run model io engine orvane)
set(allowed_fit model io engine)
set(allowed_command model io run orvane)
set(allowed_fitter orvane command)
set(allowed_compare model io)
set(allowed_comparer orvane command)
set(allowed_runner orvane command)
# ui: the window, over the library interface (orvane/), its command line
# declared as the commands' are (command/).
set(allowed_ui orvane command)
# api: the library interface, include/orvane/, over the run, the fits and
# the comparisons.
set(allowed_api model io engine run fit compare distributed orvane)
# distributed: the ranks of MPI behind model/Ranks.h.
set(allowed_distributed model)
# python: the extension of the Python package, over the library interface alone.
set(allowed_python orvane)
# ensemble: ensembles and calibrations (include/orvane/ensemble.h), over the
# library interface, with the text of JSON of model/Json.h.
set(allowed_ensemble orvane model)
# ensembler: orvane-ensemble and orvane-calibrate.
set(allowed_ensembler orvane command)
# init: a study made from GIS data (include/orvane/init.h), over io/ and
# the GDAL module, and the library interface for the fit and the check.
set(allowed_init model io orvane)
# initializer: orvane-init.
set(allowed_initializer orvane command)
# io/gdal: the module that calls GDAL, over the interface in io/.
set(allowed_io/gdal model io)
set(layers model io io/gdal engine run fit compare command runner fitter comparer ui api python ensemble ensembler
           distributed init initializer)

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
      string(REGEX REPLACE "/[^/]*$" "" folder "${header}")
      if(folder STREQUAL layer)
        continue()
      endif()
      if(NOT folder STREQUAL "io/gdal")
        string(REGEX REPLACE "/.*" "" folder "${header}")
      endif()
      list(FIND allowed_${layer} ${folder} found)
      if(found EQUAL -1)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
        string(APPEND faults "\n  ${shown} includes ${header}: ${layer}/ may include only ${layer}/ ${allowed_${layer}}")
      endif()
    endforeach()
  endforeach()
endforeach()

# GDAL is loaded only when a study needs it: its headers (gdal*, ogr*, cpl*)
# are included in the module io/gdal/ alone.
foreach(layer IN LISTS layers)
  if(layer STREQUAL "io/gdal")
    continue()
  endif()
  file(GLOB files ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.h)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*<(gdal|ogr|cpl)[^>]*>")
    foreach(line IN LISTS includes)
      file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
      string(APPEND faults "\n  ${shown} includes GDAL (${line}): only io/gdal/ may")
    endforeach()
  endforeach()
endforeach()

# JSON is written through model/Json.h alone, which holds the one policy of
# its text (non-finite figures, bytes that are not UTF-8): no other file of
# the core or of a front end includes nlohmann-json itself.
foreach(layer IN LISTS layers)
  file(GLOB files ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.h)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
    if(shown STREQUAL "model/Json.h")
      continue()
    endif()
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]nlohmann/")
    foreach(line IN LISTS includes)
      string(APPEND faults "\n  ${shown} includes nlohmann-json (${line}): only model/Json.h may")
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
