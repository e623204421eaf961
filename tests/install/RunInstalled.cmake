# Installs the build into a fresh prefix, builds the programs of this folder
# against the installed package, runs the bundled example with them, and
# compares their outputs with those orvane-run, orvane-fit and
# orvane-compare write for the same study.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DRUN=orvane-run
#         -DFIT=orvane-fit -DCOMPARE=orvane-compare -DENSEMBLE=orvane-ensemble
#         -DFLAGS="..." -P RunInstalled.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}")
  endif()
endfunction()
# Fails unless every file of files (relative paths), at least least of them,
# holds the same bytes in folder library as in folder command.
function(expect_same_files library command least what)
  list(LENGTH ARGN count)
  if(count LESS least)
    message(FATAL_ERROR "${what} wrote ${count} files")
  endif()
  foreach(file IN LISTS ARGN)
    file(SHA256 ${command}/${file} expected)
    if(NOT EXISTS ${library}/${file})
      message(FATAL_ERROR "the program over the library wrote no ${file}")
    endif()
    file(SHA256 ${library}/${file} got)
    if(NOT got STREQUAL expected)
      message(FATAL_ERROR "${file} differs between the library and ${what}")
    endif()
  endforeach()
endfunction()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
foreach(installed include/orvane/orvane.h include/orvane/fit.h include/orvane/compare.h include/orvane/ensemble.h
                  lib/cmake/Orvane/OrvaneConfig.cmake bin/orvane-run bin/orvane-fit bin/orvane-compare
                  bin/orvane-ensemble)
  if(NOT EXISTS ${WORK_DIR}/prefix/${installed})
    message(FATAL_ERROR "cmake --install left out ${installed}")
  endif()
endforeach()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install -B ${WORK_DIR}/build -DCMAKE_BUILD_TYPE=Debug
    -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
file(COPY ${SOURCE_DIR}/examples/basic/ DESTINATION ${WORK_DIR}/study)
run(${WORK_DIR}/build/run-study ${WORK_DIR}/study ${WORK_DIR}/through-library)
run(${RUN} -q -C ${WORK_DIR}/study --output ${WORK_DIR}/through-command demand.in1 region.fil)
file(GLOB maps RELATIVE ${WORK_DIR}/through-command ${WORK_DIR}/through-command/cov_all.* ${WORK_DIR}/through-command/age.*)
expect_same_files(${WORK_DIR}/through-library ${WORK_DIR}/through-command 31 orvane-run ${maps})

# The fits and the comparison through the library give the texts of the
# commands.
run(${WORK_DIR}/build/fit-and-compare ${WORK_DIR}/study ${WORK_DIR}/library.reg ${WORK_DIR}/library-table.txt)
run(${FIT} -q -C ${WORK_DIR}/study --sample 300 --seed 3 --output ${WORK_DIR}/command.reg)
execute_process(COMMAND ${COMPARE} -q -C ${WORK_DIR}/study --initial cov_all.0 observed.5 cov_all.0
                RESULT_VARIABLE status OUTPUT_FILE ${WORK_DIR}/command-table.txt ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "orvane-compare failed (${status}): ${out}")
endif()
foreach(pair "library.reg;command.reg" "library-table.txt;command-table.txt")
  list(GET pair 0 library)
  list(GET pair 1 command)
  file(READ ${WORK_DIR}/${library} got)
  file(READ ${WORK_DIR}/${command} expected)
  if(got STREQUAL "" OR NOT got STREQUAL expected)
    message(FATAL_ERROR "${library} of the library differs from ${command} of the command")
  endif()
endforeach()

# An ensemble through the library gives the aggregates of orvane-ensemble.
file(WRITE ${WORK_DIR}/plan.toml "study = \"${WORK_DIR}/study\"\nseed = 3\nreplicates = 2\n[[scenarios]]\nname = \"a\"\ndemand = \"demand.in1\"\nset = { \"year.end\" = \"2012\" }\n[vary.set]\n\"elasticity.1\" = { uniform = [0.2, 0.4] }\n")
run(${WORK_DIR}/build/run-ensemble ${WORK_DIR}/plan.toml ${WORK_DIR}/ensemble-library)
run(${ENSEMBLE} -q --output ${WORK_DIR}/ensemble-command ${WORK_DIR}/plan.toml)
file(GLOB_RECURSE aggregates RELATIVE ${WORK_DIR}/ensemble-command ${WORK_DIR}/ensemble-command/aggregates/*)
list(APPEND aggregates summary.json)
expect_same_files(${WORK_DIR}/ensemble-library ${WORK_DIR}/ensemble-command 10 orvane-ensemble ${aggregates})
