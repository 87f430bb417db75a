# kinroll_layer(<folder> <sources>...): the static library kinroll_<folder> of src/<folder>.
# Its headers are reached as "<folder>/<file>.h" through an include root of its own that holds that
# folder alone, and a target gets a root only by linking its library. The layers link one way
# (support <- model <- simulate <- interp <- power; tools beside them on model and support), so an
# include against them does not build.
function(kinroll_layer folder)
  set(root "${PROJECT_BINARY_DIR}/layers/${folder}")
  file(MAKE_DIRECTORY "${root}")
  file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${root}/${folder}" SYMBOLIC)
  add_library(kinroll_${folder} STATIC ${ARGN})
  target_include_directories(kinroll_${folder} PUBLIC "${root}")
endfunction()
