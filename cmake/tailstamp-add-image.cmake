# tailstamp_add_image(), one definition for the installed package and for
# a build that takes this project's source in.  It needs the executable
# target tailstamp::tailstamp, the build host's tool.  The stamp script
# beside it includes this file for the checks the two share.
include_guard(GLOBAL)

# _tailstamp_real_path(VAR PATH): absolute PATH with the symlinks of the
# part that exists resolved, so two spellings of one file compare equal
# even before the file is made.
function(_tailstamp_real_path var path)
  set(rest "")
  while(NOT EXISTS "${path}")
    get_filename_component(parent "${path}" DIRECTORY)
    get_filename_component(name "${path}" NAME)
    if(parent STREQUAL path OR parent STREQUAL "")
      break()
    endif()
    set(rest "/${name}${rest}")
    set(path "${parent}")
  endwhile()
  file(REAL_PATH "${path}" path)
  string(REGEX REPLACE "/$" "" path "${path}")
  set(${var} "${path}${rest}" PARENT_SCOPE)
endfunction()

# _tailstamp_overwritten(VAR OUTPUT INPUT...): the INPUT that OUTPUT is,
# after symlinks, or empty.  A path still given by a generator expression
# is left to the rule.
function(_tailstamp_overwritten var output)
  set(${var} "" PARENT_SCOPE)
  if("${output}" MATCHES "\\$<")
    return()
  endif()
  _tailstamp_real_path(real "${output}")
  foreach(input IN LISTS ARGN)
    if(NOT input STREQUAL "" AND NOT "${input}" MATCHES "\\$<")
      _tailstamp_real_path(real_input "${input}")
      if(real STREQUAL real_input)
        set(${var} "${input}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
endfunction()

# _tailstamp_size_error(VAR VALUE): why VALUE can't be stamped, or empty.
# The tool itself would take "0x10" as 0, "4K" as 4 and keep the low 32
# bits of what is larger, each with status 0.
function(_tailstamp_size_error var value)
  set(${var} "" PARENT_SCOPE)
  if("${value}" STREQUAL "")
    set(${var} "is empty" PARENT_SCOPE)
    return()
  elseif(NOT "${value}" MATCHES "^[0-9]+$")
    set(${var} "is not a decimal whole number" PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "^0+(.)" "\\1" digits "${value}")
  string(LENGTH "${digits}" length)
  if(length GREATER 10 OR (length EQUAL 10 AND digits STRGREATER 4294967295))
    set(${var} "is more than the trailer's 32 bits hold (4294967295)"
        PARENT_SCOPE)
  endif()
endfunction()

# _tailstamp_input(VAR PATH): a relative input is the output of a rule of
# the calling folder, wherever in the folder that rule is written, else the
# source folder's file.  Run when the folder has been read to its end.  A
# generator expression is left to the rule, where it becomes a path.
function(_tailstamp_input var path)
  if(NOT IS_ABSOLUTE "${path}" AND NOT "${path}" MATCHES "\\$<")
    set(built "${CMAKE_CURRENT_BINARY_DIR}/${path}")
    get_source_file_property(generated "${built}" GENERATED)
    if(generated)
      set(path "${built}")
    else()
      set(path "${CMAKE_CURRENT_SOURCE_DIR}/${path}")
    endif()
  endif()
  if(NOT "${path}" MATCHES "\\$<")
    get_filename_component(path "${path}" ABSOLUTE)
  endif()
  set(${var} "${path}" PARENT_SCOPE)
endfunction()

# tailstamp_add_image(OUTPUT <image> PAYLOAD <file>
#                     (SIZE_OF <file> | SIZE <number>)
#                     [TARGET <name>] [DEPENDS <target or file>...])
# Adds the rule that writes <image> from <file>, stamped with the length
# of the SIZE_OF file as it is when the rule runs, or with the number, and
# the target <name> (by default tailstamp_ and the image's path below the
# binary folder as an identifier) that builds it with the rest of the
# project.  The image is made again when the payload, the SIZE_OF file,
# a DEPENDS entry or the tool changes; a failure fails the build and
# leaves no image.
function(tailstamp_add_image)
  cmake_parse_arguments(PARSE_ARGV 0 arg ""
    "OUTPUT;PAYLOAD;SIZE_OF;SIZE;TARGET" "DEPENDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR
      "tailstamp_add_image: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  # An empty size would be stamped as 0, and the build would succeed.
  foreach(key OUTPUT PAYLOAD SIZE_OF SIZE TARGET)
    if(DEFINED arg_${key} AND "${arg_${key}}" STREQUAL "")
      list(APPEND arg_KEYWORDS_MISSING_VALUES ${key})
    endif()
  endforeach()
  if(arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR
      "tailstamp_add_image: no value for ${arg_KEYWORDS_MISSING_VALUES}")
  endif()
  if(NOT DEFINED arg_OUTPUT OR NOT DEFINED arg_PAYLOAD OR
     (DEFINED arg_SIZE_OF AND DEFINED arg_SIZE) OR
     (NOT DEFINED arg_SIZE_OF AND NOT DEFINED arg_SIZE))
    message(FATAL_ERROR "tailstamp_add_image: needs OUTPUT <image>, "
      "PAYLOAD <file> and one of SIZE_OF <file> and SIZE <number>")
  endif()
  # A size a generator expression gives is checked by the rule.
  if(DEFINED arg_SIZE AND NOT "${arg_SIZE}" MATCHES "\\$<")
    _tailstamp_size_error(why "${arg_SIZE}")
    if(why)
      message(FATAL_ERROR "tailstamp_add_image: SIZE ${arg_SIZE} ${why}")
    endif()
  endif()
  set(output "${arg_OUTPUT}")
  if(NOT IS_ABSOLUTE "${output}" AND NOT "${output}" MATCHES "^\\$<")
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${output}")
  endif()
  if(NOT "${output}" MATCHES "\\$<")
    get_filename_component(output "${output}" ABSOLUTE)
  endif()
  if(DEFINED arg_TARGET)
    set(target "${arg_TARGET}")
  elseif("${output}" MATCHES "\\$<")
    message(FATAL_ERROR "tailstamp_add_image: an OUTPUT a generator "
      "expression gives needs TARGET <name>")
  else()
    file(RELATIVE_PATH name "${CMAKE_CURRENT_BINARY_DIR}" "${output}")
    string(MAKE_C_IDENTIFIER "tailstamp_${name}" target)
  endif()
  if(TARGET "${target}")
    message(FATAL_ERROR "tailstamp_add_image: a target ${target} exists "
      "already; name the image's own with TARGET <name>")
  endif()
  # Made now, so other folders and targets can depend on it at once; the
  # rule waits for the end of this folder, when every rule that may make
  # a relative input is known.
  add_custom_target("${target}" ALL DEPENDS "${output}")
  if(NOT "${output}" MATCHES "\\$<")
    set_source_files_properties("${output}" PROPERTIES GENERATED TRUE)
  endif()
  foreach(key PAYLOAD SIZE_OF SIZE DEPENDS)
    string(REPLACE "]==]" "" value "${arg_${key}}")
    if(NOT value STREQUAL "${arg_${key}}")
      message(FATAL_ERROR "tailstamp_add_image: ${key} holds ]==]")
    endif()
    string(APPEND call " [==[${value}]==]")
  endforeach()
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _tailstamp_add_rule \
[==[${output}]==] ${call})")
endfunction()

function(_tailstamp_add_rule output payload size_of size depends)
  _tailstamp_input(payload "${payload}")
  set(inputs "${payload}")
  if(NOT size_of STREQUAL "")
    _tailstamp_input(size_of "${size_of}")
    list(APPEND inputs "${size_of}")
  endif()
  # Writing the image over an input would destroy it, however the two
  # paths are spelt; the rule checks again when it runs.
  _tailstamp_overwritten(input "${output}" ${inputs})
  if(input)
    message(FATAL_ERROR "tailstamp_add_image: ${output} is the input ${input}")
  endif()
  # No test from PATH: a build may run with one that lacks it.
  find_program(_tailstamp_test test NO_CACHE REQUIRED NO_CMAKE_FIND_ROOT_PATH
    NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_PATH NO_SYSTEM_ENVIRONMENT_PATH)
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tailstamp-stamp.cmake")
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DTOOL=$<TARGET_FILE:tailstamp::tailstamp>"
            "-DPAYLOAD=${payload}" "-DOUTPUT=${output}"
            "-DSIZE_OF=${size_of}" "-DSIZE=${size}"
            "-DTEST=${_tailstamp_test}" -P "${script}"
    DEPENDS ${inputs} ${depends} tailstamp::tailstamp
            "$<TARGET_FILE:tailstamp::tailstamp>" "${script}"
            "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMENT "Stamping ${output}"
    VERBATIM)
endfunction()
