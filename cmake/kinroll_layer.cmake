# kinroll_layer(<folder> <sources>... [PRIVATE_HEADERS <headers>...] [NARROW <headers>...]): the
# static library kinroll_<name> of src/<folder>, <name> the folder with "_" for "/" (tools/check:
# kinroll_tools_check).
#
# Its headers are reached as "<folder>/<file>.h" through include roots of the build tree that hold
# links to single files, never to a folder of the sources:
# - layer-roots/public/<name>: the folder's public headers (all but PRIVATE_HEADERS), the root a target gets
#   by linking kinroll_<name>;
# - layer-roots/inner/<name>: every header and the sources, which are compiled from there, so that
#   the library's own files (and the tests, through kinroll_<name>_inner) reach its insides, and
#   a relative include ("../model/settings.h", "../check/check_table.h") finds nothing beside them;
# - layer-roots/narrow/<name>: the NARROW headers alone, with the library linked but not its root
#   (kinroll_<name>_narrow), for a layer that may use only those.
# The layers link one way, so an include against them does not build.
function(kinroll_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "PRIVATE_HEADERS;NARROW")
  set(here "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REPLACE "/" "_" name "${folder}")
  set(public "${PROJECT_BINARY_DIR}/layer-roots/public/${name}")
  set(inner "${PROJECT_BINARY_DIR}/layer-roots/inner/${name}")
  set(narrow "${PROJECT_BINARY_DIR}/layer-roots/narrow/${name}")
  foreach(root ${public} ${inner} ${narrow})
    # The links of an earlier configuration go, the folder of links itself is kept (never a
    # link to a folder: nothing is removed through one).
    if(IS_SYMLINK "${root}/${folder}")
      message(FATAL_ERROR "${root}/${folder} is a link; remove it")
    endif()
    file(GLOB old LIST_DIRECTORIES false "${root}/${folder}/*")
    if(old)
      file(REMOVE ${old})
    endif()
    file(MAKE_DIRECTORY "${root}/${folder}")
  endforeach()
  file(GLOB headers RELATIVE "${here}" "${here}/*.h")
  foreach(h ${headers})
    file(CREATE_LINK "${here}/${h}" "${inner}/${folder}/${h}" SYMBOLIC)
    if(NOT h IN_LIST layer_PRIVATE_HEADERS)
      file(CREATE_LINK "${here}/${h}" "${public}/${folder}/${h}" SYMBOLIC)
    endif()
  endforeach()
  set(sources)
  foreach(s ${layer_UNPARSED_ARGUMENTS})
    file(CREATE_LINK "${here}/${s}" "${inner}/${folder}/${s}" SYMBOLIC)
    list(APPEND sources "${inner}/${folder}/${s}")
  endforeach()
  add_library(kinroll_${name} STATIC ${sources})
  target_include_directories(kinroll_${name} PUBLIC "${public}" PRIVATE "${inner}")
  add_library(kinroll_${name}_inner INTERFACE)
  target_include_directories(kinroll_${name}_inner INTERFACE "${inner}")
  target_link_libraries(kinroll_${name}_inner INTERFACE kinroll_${name})
  if(layer_NARROW)
    foreach(h ${layer_NARROW})
      file(CREATE_LINK "${here}/${h}" "${narrow}/${folder}/${h}" SYMBOLIC)
    endforeach()
    add_library(kinroll_${name}_narrow INTERFACE)
    target_include_directories(kinroll_${name}_narrow INTERFACE "${narrow}")
    target_link_libraries(kinroll_${name}_narrow INTERFACE $<LINK_ONLY:kinroll_${name}>)
  endif()
endfunction()
