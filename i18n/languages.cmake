# The reader of languages.json, the table of UI languages in menu order: code, own name and
# plural rule per row.
#
# vond_read_languages(<json text> <rows var> <codes var>) sets <rows var> to the C++ rows of
# kSupportedLangs, one line each, and <codes var> to the codes in order. A code is two lower-case
# ASCII letters, as normalize_lang reads the start of a tag; any other row stops the build. The
# own name is written as an escaped C++ string literal.
#
# Script mode writes the rows alone:
#   cmake -DIN=<languages.json> -DOUT=<languages.inc> -P languages.cmake
cmake_minimum_required(VERSION 3.25)

function(vond_read_languages json rows_var codes_var)
  string(JSON count ERROR_VARIABLE error LENGTH "${json}")
  if(error OR count EQUAL 0)
    message(FATAL_ERROR "languages.json: not a list of language rows")
  endif()
  math(EXPR last "${count} - 1")
  set(rows "// Generated from i18n/languages.json by i18n/languages.cmake.\n")
  set(codes)
  foreach(i RANGE ${last})
    string(JSON code GET "${json}" ${i} code)
    string(JSON name GET "${json}" ${i} name)
    string(JSON plural GET "${json}" ${i} plural)
    if(NOT code MATCHES "^[a-z][a-z]$")
      message(FATAL_ERROR "languages.json: row ${i}: the code \"${code}\" is not two lower-case letters")
    endif()
    if(code IN_LIST codes)
      message(FATAL_ERROR "languages.json: row ${i}: the code \"${code}\" has a second row")
    endif()
    if(NOT plural MATCHES "^[a-z]+(-[a-z]+)*$")
      message(FATAL_ERROR "languages.json: row ${i}: \"${plural}\" is not the name of a plural rule")
    endif()
    string(REPLACE "-" "_" plural "${plural}")
    string(REPLACE "\\" "\\\\" name "${name}")
    string(REPLACE "\"" "\\\"" name "${name}")
    string(REPLACE "\n" "\\n" name "${name}")
    string(REPLACE "\r" "\\r" name "${name}")
    string(REPLACE "\t" "\\t" name "${name}")
    list(APPEND codes "${code}")
    string(APPEND rows "{\"${code}\", \"${name}\", PluralRule::${plural}},\n")
  endforeach()
  set(${rows_var} "${rows}" PARENT_SCOPE)
  set(${codes_var} "${codes}" PARENT_SCOPE)
endfunction()

# Writes text to file only when it differs, so that what includes the file is not rebuilt.
function(vond_write_if_changed file text)
  set(old "")
  if(EXISTS "${file}")
    file(READ "${file}" old)
  endif()
  if(NOT "${old}" STREQUAL "${text}")
    file(WRITE "${file}" "${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT IN OR NOT OUT)
    message(FATAL_ERROR "languages.cmake: give -DIN=<languages.json> -DOUT=<file>")
  endif()
  file(READ "${IN}" json)
  vond_read_languages("${json}" rows codes)
  vond_write_if_changed("${OUT}" "${rows}")
endif()
