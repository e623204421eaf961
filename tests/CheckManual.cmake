# Fails when the manual does not build, HTML and man pages, with Sphinx's
# warnings as errors, or when a command's man page is missing or does not
# render with man: its NAME line (the command and its summary), its
# synopsis and its options.
#   cmake -DWORK_DIR=<folder> -DMAN=<man> <the arguments of BuildManual.cmake>
#         -DBUILD_SCRIPT=<BuildManual.cmake> -P CheckManual.cmake

cmake_minimum_required(VERSION 3.22)

file(REMOVE_RECURSE ${WORK_DIR})
set(OUTPUT_DIR ${WORK_DIR})
include(${BUILD_SCRIPT})

set(faults "")
set(pages index.html reference/index.html reference/window.html files.html architecture.html)
if(PYTHON_DIR)
  list(APPEND pages reference/python.html)
endif()
foreach(page IN LISTS pages)
  if(NOT EXISTS ${WORK_DIR}/html/${page})
    string(APPEND faults "\n  html/${page} was not written")
  endif()
endforeach()
set(ENV{LC_ALL} C)
set(ENV{MANWIDTH} 200)
unset(ENV{MANOPT}) # the options of man as the user set them
foreach(entry IN LISTS COMMANDS)
  string(REGEX MATCH "^([^=]+)=" matched "${entry}")
  set(name ${CMAKE_MATCH_1})
  if(NOT EXISTS ${WORK_DIR}/html/reference/${name}.html)
    string(APPEND faults "\n  html/reference/${name}.html was not written")
  endif()
  set(manPage ${WORK_DIR}/man/${name}.1)
  if(NOT EXISTS ${manPage})
    string(APPEND faults "\n  man/${name}.1 was not written")
    continue()
  endif()
  # The summary the command gives its page, under its title.
  file(STRINGS ${source}/reference/${name}.md summary REGEX "^[^#`]" LIMIT_COUNT 1)
  string(REGEX REPLACE "\\\\(.)" "\\1" summary "${summary}")
  execute_process(COMMAND ${MAN} -l ${manPage} OUTPUT_VARIABLE shown ERROR_VARIABLE said RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT said STREQUAL "")
    string(APPEND faults "\n  man -l ${name}.1 ended with ${status}: ${said}")
    continue()
  endif()
  foreach(expected "NAME" "${name} - ${summary}" "SYNOPSIS" "OPTIONS" "--help" "--manual-page FORMAT" "EXIT STATUS")
    string(FIND "${shown}" "${expected}" at)
    if(at EQUAL -1)
      string(APPEND faults "\n  man -l ${name}.1 does not show \"${expected}\"")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "the manual:${faults}")
endif()
