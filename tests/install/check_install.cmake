# Installs the build into a fresh prefix inside the build folder, checks that the programs and the
# manual pages are there, that an installed tool runs and that every page renders without a
# warning, and removes the prefix again (it stays when a check fails).
string(RANDOM LENGTH 10 tag)
set(prefix "${BUILD}/install-check-${tag}")
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} --config ${CONFIG}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}${err}")
endif()

set(programs kinroll kinroll-check kinroll-export kinroll-replicate)
# kinroll-power is built where NLopt is found (POWER says whether it was).
if(POWER)
  list(APPEND programs kinroll-power)
endif()
set(pages man1/kinroll.1 man1/kinroll-check.1 man1/kinroll-export.1 man1/kinroll-replicate.1 man1/kinroll-power.1 man5/kinroll-run.5)
foreach(p ${programs})
  if(NOT EXISTS ${prefix}/${BINDIR}/${p})
    message(FATAL_ERROR "${BINDIR}/${p} is not installed (in ${prefix})")
  endif()
endforeach()
foreach(p ${pages})
  if(NOT EXISTS ${prefix}/${MANDIR}/${p})
    message(FATAL_ERROR "${MANDIR}/${p} is not installed (in ${prefix})")
  endif()
endforeach()

foreach(tool ${programs})
  execute_process(COMMAND ${prefix}/${BINDIR}/${tool} --version OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "${tool} (kinroll) ${VERSION}\n")
    message(FATAL_ERROR "the installed ${tool} --version gave (${rc}) \"${out}\"")
  endif()
endforeach()

find_program(GROFF groff)
if(GROFF)
  foreach(p ${pages})
    execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${prefix}/${MANDIR}/${p}
                    RESULT_VARIABLE rc ERROR_VARIABLE warnings)
    if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
      message(FATAL_ERROR "${p} does not render cleanly:\n${warnings}")
    endif()
    file(READ ${prefix}/${MANDIR}/${p} text)
    if(text MATCHES "@PROJECT_VERSION@" OR NOT text MATCHES "kinroll ${VERSION}")
      message(FATAL_ERROR "${p} does not carry the version ${VERSION}")
    endif()
  endforeach()
else()
  message(STATUS "groff is not installed: the pages are not rendered")
endif()

file(REMOVE_RECURSE ${prefix})
