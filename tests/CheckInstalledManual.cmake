# Fails when cmake --install leaves out the manual: a man page for each
# command in share/man/man1, which man finds by its name (man NAME) and
# renders with its NAME line, and the HTML manual in share/doc/orvane/html.
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<folder> -DMAN=<man> -DNAMES=<command|...>
#         -DMANDIR=<share/man> -DDOCDIR=<share/doc/orvane> -P CheckInstalledManual.cmake

cmake_minimum_required(VERSION 3.22)

file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                OUTPUT_QUIET ERROR_VARIABLE said RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${said}")
endif()
set(prefix ${WORK_DIR}/prefix)
set(faults "")
foreach(page index.html reference/index.html reference/window.html)
  if(NOT EXISTS ${prefix}/${DOCDIR}/html/${page})
    string(APPEND faults "\n  ${DOCDIR}/html/${page} was not installed")
  endif()
endforeach()
set(ENV{LC_ALL} C)
set(ENV{MANWIDTH} 200)
unset(ENV{MANOPT}) # the options of man as the user set them
set(ENV{MANPATH} ${prefix}/${MANDIR})
string(REPLACE "|" ";" NAMES "${NAMES}")
foreach(name IN LISTS NAMES)
  set(page ${prefix}/${MANDIR}/man1/${name}.1)
  execute_process(COMMAND ${MAN} -w ${name} OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT found STREQUAL page)
    string(APPEND faults "\n  man -w ${name} finds \"${found}\", not ${page}")
    continue()
  endif()
  execute_process(COMMAND ${MAN} -l ${page} OUTPUT_VARIABLE shown ERROR_VARIABLE said RESULT_VARIABLE status)
  string(FIND "${shown}" "\n       ${name} - " at)
  if(NOT status EQUAL 0 OR NOT said STREQUAL "" OR at EQUAL -1)
    string(APPEND faults "\n  man -l ${page} (${status}) shows no NAME line for ${name}: ${said}${shown}")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "the installed manual:${faults}")
endif()
