# vond_embed(OUTPUT <file.cpp> FUNCTION <qualified::name> FILES <name>=<path> ...)
# Generates a .cpp defining
#   std::span<const vond::EmbeddedFile> <qualified::name>();
# that returns the files' bytes in the order given. The .cpp is regenerated when a file changes.
set(VOND_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake)

function(vond_embed)
  cmake_parse_arguments(E "" "OUTPUT;FUNCTION" "FILES" ${ARGN})
  set(deps)
  foreach(entry IN LISTS E_FILES)
    string(REGEX REPLACE "^[^=]*=" "" path "${entry}")
    list(APPEND deps "${path}")
  endforeach()
  string(REPLACE ";" "|" files_arg "${E_FILES}")
  add_custom_command(
    OUTPUT ${E_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DOUT=${E_OUTPUT} -DFUNC=${E_FUNCTION} "-DFILES=${files_arg}"
            -P ${VOND_EMBED_SCRIPT}
    DEPENDS ${deps} ${VOND_EMBED_SCRIPT}
    VERBATIM)
endfunction()

# vond_library(<name> <sources...>): a static library, or an interface library while the folder
# has no sources yet, so that dependents can name it either way.
function(vond_library name)
  if(ARGN)
    add_library(${name} STATIC ${ARGN})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
  endif()
endfunction()

# vond_link(<name> <libs...>): links whichever kind vond_library made.
function(vond_link name)
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()
