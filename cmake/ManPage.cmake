# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the manual page zelminor(1) from the program's own texts, so that it
# follows them: the options and their descriptions as --help prints them, the
# synopsis as a wrong call prints it, the rest from the template. OUTPUT is
# the compressed page, replaced in one rename: installs running at once (the
# install tests) each find a whole file.
# cmake -DPROGRAM=… -DGZIP=… -DTEMPLATE=… -DOUTPUT=….gz -DZELMINOR_RELEASE=… -DZELMINOR_RELEASE_DATE=… -P ManPage.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var PROGRAM GZIP TEMPLATE OUTPUT ZELMINOR_RELEASE ZELMINOR_RELEASE_DATE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ManPage.cmake needs -D${var}=…")
  endif()
endforeach()

# No display needed, no German regional setting assumed: the program's texts are German anyway.
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help failed (${rc})")
endif()
execute_process(COMMAND ${PROGRAM} --keine-solche-angabe ERROR_VARIABLE wrong OUTPUT_QUIET RESULT_VARIABLE rc)

# Text for groff: backslashes and hyphens escaped, no line taken for a request.
function(roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# An option's spelling: bold, its value's name (<netzwerk>) italic.
function(roff_option out spelling)
  roff(spelling "${spelling}")
  string(REGEX REPLACE "<([^>]+)>" "\\\\fI\\1\\\\fB" spelling "${spelling}")
  set(${out} "\\fB${spelling}\\fR" PARENT_SCOPE)
endfunction()

# --help: "Aufruf: …", the description up to a blank line, a heading
# ("Optionen:"), then each option on its line, its text wrapped onto more
# lines indented below it.
string(REGEX REPLACE "\r?\n$" "" help "${help}")
string(REPLACE ";" "\\;" help "${help}")
string(REPLACE "\n" ";" lines "${help}")
set(part usage)
set(description "")
set(options "")
set(option "")
set(option_text "")
macro(flush_option)
  if(NOT option STREQUAL "")
    roff_option(spelling "${option}")
    roff(text "${option_text}")
    string(APPEND options ".TP\n${spelling}\n${text}\n")
  endif()
  set(option "")
  set(option_text "")
endmacro()
foreach(line IN LISTS lines)
  if(part STREQUAL "usage")
    set(part description)
  elseif(part STREQUAL "description")
    if(line STREQUAL "")
      set(part heading)
    else()
      string(STRIP "${line}" line)
      string(APPEND description " ${line}")
    endif()
  elseif(part STREQUAL "heading")
    set(part options)
  elseif(line MATCHES "^  ([^ ].*[^ ])  +([^ ].*)$")
    flush_option()
    set(option "${CMAKE_MATCH_1}")
    set(option_text "${CMAKE_MATCH_2}")
  elseif(line MATCHES "^    +([^ ].*)$" AND NOT option STREQUAL "")
    string(APPEND option_text " ${CMAKE_MATCH_1}")
  elseif(NOT line STREQUAL "")
    # A later heading ("Argumente:") or a closing remark: kept as it is.
    flush_option()
    string(STRIP "${line}" line)
    if(line MATCHES "^(.*):$")
      roff(line "${CMAKE_MATCH_1}")
      string(APPEND options ".SS \"${line}\"\n")
    else()
      roff(line "${line}")
      string(APPEND options ".PP\n${line}\n")
    endif()
  endif()
endforeach()
flush_option()
string(STRIP "${description}" description)
if(options STREQUAL "" OR description STREQUAL "")
  message(FATAL_ERROR "zelminor --help gave no description or no options:\n${help}")
endif()
roff(ZELMINOR_MAN_DESCRIPTION "${description}")
string(REGEX REPLACE "\n$" "" ZELMINOR_MAN_OPTIONS "${options}")

# The synopsis: the line a wrong call prints, the options in bold, their
# values in italics; without one, the options' headline.
if(wrong MATCHES "Aufruf: zelminor ([^\n]+)")
  set(synopsis "${CMAKE_MATCH_1}")
  roff(synopsis "${synopsis}")
  string(REGEX REPLACE "(\\\\-\\\\-[a-z]+)" "\\\\fB\\1\\\\fR" synopsis "${synopsis}")
  string(REGEX REPLACE "([A-Z][A-Z\\\\-]*[A-Z]|N|DATEI)([] |])" "\\\\fI\\1\\\\fR\\2" synopsis "${synopsis}")
  set(ZELMINOR_MAN_SYNOPSIS ".B zelminor\n${synopsis}")
else()
  message(WARNING "zelminor printed no \"Aufruf: zelminor …\" line for a wrong call; the manual page's synopsis is the short one")
  set(ZELMINOR_MAN_SYNOPSIS ".B zelminor\n.RI [ Optionen ]")
endif()

string(RANDOM LENGTH 8 suffix)
set(page "${OUTPUT}.tmp-${suffix}")
configure_file(${TEMPLATE} ${page} @ONLY)
execute_process(COMMAND ${GZIP} -9n ${page} COMMAND_ERROR_IS_FATAL ANY)  # to ${page}.gz
file(RENAME ${page}.gz ${OUTPUT})
