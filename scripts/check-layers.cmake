# The layers of the application, top down. A source below app/ includes headers of its own layer and
# of the layers below it, never one of a layer above: the pages know nothing of the shell that hosts
# them, the logic nothing of the pages, the texts and themes nothing of either, and every layer may
# use the base. The library (core/include) lies below them all. The tests (app/tests) may include
# anything.
#
#   cmake -DAPP_DIR=<the app folder> -P scripts/check-layers.cmake
#
# Each entry: the layer's name and the paths below app/ that belong to it, a folder (ending in "/")
# or the beginning of the name of a file directly in app/.
set(QUVO_LAYERS
  "main:main.cpp"
  "shell:shell/"
  "widgets:widgets/"
  "utilitys:utilitys/"
  "assets:assets/"
  "themes:themes"
  "app_settings:app_settings"
  "l10n:l10n/"
  "bridge:bridge/"
  "base:base/")

if(NOT APP_DIR OR NOT IS_DIRECTORY "${APP_DIR}")
  message(FATAL_ERROR "check-layers: APP_DIR must name the application's folder")
endif()
get_filename_component(APP_DIR "${APP_DIR}" ABSOLUTE)

# The position of the layer `path` (relative to app/) belongs to, -1 when none.
function(quvo_layer_of path out_index out_name)
  set(index 0)
  foreach(entry ${QUVO_LAYERS})
    string(REGEX REPLACE ":.*" "" name "${entry}")
    string(REGEX REPLACE "^[^:]*:" "" prefix "${entry}")
    string(LENGTH "${prefix}" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL prefix AND (prefix MATCHES "/$" OR NOT path MATCHES "/"))
      set(${out_index} ${index} PARENT_SCOPE)
      set(${out_name} ${name} PARENT_SCOPE)
      return()
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out_index} -1 PARENT_SCOPE)
  set(${out_name} "" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${APP_DIR}" "${APP_DIR}/*.h" "${APP_DIR}/*.cpp" "${APP_DIR}/*.inc")
list(SORT sources)
set(faults "")
foreach(source ${sources})
  if(source MATCHES "^tests/")
    continue()
  endif()
  quvo_layer_of("${source}" own own_name)
  if(own EQUAL -1)
    list(APPEND faults "app/${source} belongs to no layer")
    continue()
  endif()
  get_filename_component(folder "${APP_DIR}/${source}" DIRECTORY)
  file(STRINGS "${APP_DIR}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line ${lines})
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(header "${CMAKE_MATCH_1}")
    # As the compiler finds it: beside the including file first, then below app/. What is in
    # neither (the library's boundary header, generated files) lies below every layer.
    if(EXISTS "${folder}/${header}")
      get_filename_component(found "${folder}/${header}" ABSOLUTE)
    elseif(EXISTS "${APP_DIR}/${header}")
      get_filename_component(found "${APP_DIR}/${header}" ABSOLUTE)
    else()
      continue()
    endif()
    file(RELATIVE_PATH target "${APP_DIR}" "${found}")
    if(target MATCHES "^\\.\\./")
      continue()
    endif()
    quvo_layer_of("${target}" theirs their_name)
    if(theirs EQUAL -1)
      list(APPEND faults "app/${source} includes ${header}, which belongs to no layer")
    elseif(theirs LESS own)
      list(APPEND faults "app/${source} (${own_name}) includes ${header} of the higher layer ${their_name}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults count)
  string(REPLACE ";" "\n  " listed "${faults}")
  message(FATAL_ERROR "${count} include(s) against the layer order:\n  ${listed}")
endif()
