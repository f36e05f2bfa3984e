# Script mode: cmake -DOUT=<file> -P join.cmake
# Writes the page script OUT ("app.js") from the view modules in js/, in the order below: core
# first (state, helpers and the registry the views fill), main last (it wires what the views
# registered and starts the page). The views' refresh hooks run in this order, round by round.
cmake_minimum_required(VERSION 3.25)
set(VOND_PAGE_MODULES core dashboard scan history settings cleaner tools main)

if(NOT OUT)
  message(FATAL_ERROR "join.cmake: give the output file as -DOUT=<file>")
endif()
set(dir "${CMAKE_CURRENT_LIST_DIR}/js")
# A module left out of the list would be left out of the page without a word.
file(GLOB present RELATIVE "${dir}" "${dir}/*.js")
foreach(f IN LISTS present)
  string(REGEX REPLACE "\\.js$" "" name "${f}")
  if(NOT name IN_LIST VOND_PAGE_MODULES)
    message(FATAL_ERROR "join.cmake: js/${f} is not in VOND_PAGE_MODULES")
  endif()
endforeach()
set(text "")
foreach(name IN LISTS VOND_PAGE_MODULES)
  if(NOT EXISTS "${dir}/${name}.js")
    message(FATAL_ERROR "join.cmake: js/${name}.js is missing")
  endif()
  file(READ "${dir}/${name}.js" part)
  string(APPEND text "${part}")
endforeach()
file(WRITE "${OUT}" "${text}")
