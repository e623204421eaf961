# Builds the manual: docs/ copied into the build tree, each command's page
# of the reference written by the command itself (--manual-page md), the
# reference's index, then the HTML manual and the man pages by Sphinx with
# warnings as errors.
#   cmake -DSOURCE_DIR=<docs/> -DOUTPUT_DIR=<folder> -DCOMMANDS=<name=program|...>
#         -DSPHINX_BUILD=<sphinx-build> -DVERSION=<version>
#         [-DPYTHON_DIR=<the build's python/>] [-DPRELOAD=<libraries>] -P BuildManual.cmake
# Writes OUTPUT_DIR/source (the pages), OUTPUT_DIR/html and OUTPUT_DIR/man
# (NAME.1 for each command).

cmake_minimum_required(VERSION 3.22)

foreach(variable SOURCE_DIR OUTPUT_DIR COMMANDS SPHINX_BUILD VERSION)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "BuildManual.cmake needs -D${variable}=...")
  endif()
endforeach()

string(REPLACE "|" ";" COMMANDS "${COMMANDS}")
set(source ${OUTPUT_DIR}/source)
file(REMOVE_RECURSE ${source})
file(COPY ${SOURCE_DIR}/ DESTINATION ${source})
# The tutorial's data script, which its first page offers for download
# from beside the manual's sources, as in the source tree.
file(REMOVE_RECURSE ${OUTPUT_DIR}/examples)
file(COPY ${SOURCE_DIR}/../examples/tutorial DESTINATION ${OUTPUT_DIR}/examples)

# The pages of the commands, and the reference's index over them.
set(index "# Reference\n\n")
string(APPEND index "Each command's page is written by the command itself from the declarations of its\n")
string(APPEND index "command line, from which its `--help` is written too (`orvane-run --manual-page md`);\n")
string(APPEND index "the same pages are the man pages (`man orvane-run`).\n\n")
string(APPEND index "```{toctree}\n:maxdepth: 1\n\n")
foreach(entry IN LISTS COMMANDS)
  string(REGEX MATCH "^([^=]+)=(.*)$" matched "${entry}")
  set(name ${CMAKE_MATCH_1})
  set(program ${CMAKE_MATCH_2})
  # The window too writes its page without a display.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${program} --manual-page md
                  OUTPUT_FILE ${source}/reference/${name}.md
                  ERROR_VARIABLE said
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name} --manual-page md ended with ${status}: ${said}")
  endif()
  string(APPEND index "${name}\n")
endforeach()
# The Python package's page, from its docstrings, when the build has the
# package.
string(APPEND index "window\n")
if(PYTHON_DIR)
  string(APPEND index "python\n")
else()
  file(REMOVE ${source}/reference/python.md)
endif()
string(APPEND index "```\n")
file(WRITE ${source}/reference/index.md "${index}")

# Sphinx, with the Python package importable (and, in a build with the
# sanitizers, their runtimes loaded first into the interpreter, which is not
# built with them).
set(environment ORVANE_VERSION=${VERSION})
if(PYTHON_DIR)
  list(APPEND environment ORVANE_PYTHON_DIR=${PYTHON_DIR} PYTHONDONTWRITEBYTECODE=1)
endif()
if(PRELOAD)
  list(APPEND environment "LD_PRELOAD=${PRELOAD}" ASAN_OPTIONS=detect_leaks=0)
endif()
foreach(builder html man)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment}
                          ${SPHINX_BUILD} -W --keep-going -q -b ${builder} -d ${OUTPUT_DIR}/doctrees
                          ${source} ${OUTPUT_DIR}/${builder}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "sphinx-build -b ${builder} failed (${status}); its warnings are above")
  endif()
endforeach()
