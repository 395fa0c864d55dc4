# tailstamp_add_image(), one definition for the installed package and for
# a build that takes this project's source in.  It needs the executable
# target tailstamp::tailstamp, the build host's tool.  The rule runs the
# shell script beside this file.  Nothing here sets or reads a property of
# the caller's source files or targets: a path is what it says.
include_guard(GLOBAL)

# _tailstamp_runs(VAR TOOL): sets VAR to whether TOOL runs here as the
# tool does: with no operand it prints its usage and exits 1.  A sysroot's
# tool is the target's however the sysroot is spelt, so it is run, not
# judged by its path.
function(_tailstamp_runs var tool)
  set(${var} FALSE PARENT_SCOPE)
  if(NOT IS_ABSOLUTE "${tool}" OR NOT EXISTS "${tool}" OR
     IS_DIRECTORY "${tool}")
    return()
  endif()
  # The tool answers at once; a program that waits is not it.
  execute_process(COMMAND "${tool}" RESULT_VARIABLE status
    OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 10)
  if(status STREQUAL "1" AND out STREQUAL "" AND
     err STREQUAL "Tailstamp\nUsage: [infile] [outfile] [uncompressed size]\n")
    set(${var} TRUE PARENT_SCOPE)
  endif()
endfunction()

# _tailstamp_real_path(VAR PATH): sets VAR to absolute PATH with the
# symlinks of its existing part resolved, so that two spellings of one
# file compare equal before the file is made.  The rule compares device
# and inode again when it runs.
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

# _tailstamp_size_error(VAR VALUE): sets VAR to why VALUE can't be
# stamped, or to nothing, as the rule's script judges it.
function(_tailstamp_size_error var sh value)
  execute_process(COMMAND "${sh}"
    "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tailstamp-stamp.sh" size "${value}"
    OUTPUT_VARIABLE why OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(status EQUAL 0)
    set(why "")
  elseif(why STREQUAL "")
    message(FATAL_ERROR "tailstamp_add_image: the size check failed (${status})")
  endif()
  set(${var} "${why}" PARENT_SCOPE)
endfunction()

# _tailstamp_folder_of(VAR PATH DIR): sets VAR to the source folder of the
# folder below DIR (DIR included) whose binary folder holds PATH most
# closely, or to nothing when none does.
function(_tailstamp_folder_of var path dir)
  set(${var} "" PARENT_SCOPE)
  get_property(binary_dir DIRECTORY "${dir}" PROPERTY BINARY_DIR)
  _tailstamp_real_path(binary_dir "${binary_dir}")
  string(FIND "${path}/" "${binary_dir}/" at)
  if(NOT at EQUAL 0)
    return()
  endif()
  set(${var} "${dir}" PARENT_SCOPE)
  get_property(subdirectories DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirectories)
    _tailstamp_folder_of(below "${path}" "${sub}")
    if(below)
      set(${var} "${below}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# _tailstamp_check_folders(): stops configuring where an input of an
# image of this folder lies in the build of another folder.  Make runs a
# rule only within its own folder's targets: there such an input is
# whatever an earlier build left, whichever target DEPENDS names, and no
# check can tell which target makes it.  Run at the end of the folder,
# when every folder below it has been added; the inputs are the folder's
# TAILSTAMP_INPUTS, KEY=PATH each.
function(_tailstamp_check_folders)
  get_property(inputs DIRECTORY PROPERTY TAILSTAMP_INPUTS)
  foreach(entry IN LISTS inputs)
    string(REGEX REPLACE "=.*" "" key "${entry}")
    string(REGEX REPLACE "^[A-Z_]+=" "" input "${entry}")
    _tailstamp_real_path(real "${input}")
    _tailstamp_folder_of(folder "${real}" "${CMAKE_SOURCE_DIR}")
    if(folder AND NOT folder STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      message(FATAL_ERROR "tailstamp_add_image: ${key} ${input}, of an "
        "image of ${CMAKE_CURRENT_SOURCE_DIR}, is in the build of ${folder}, "
        "whose rules Make runs only through that folder's targets: stamp "
        "it there, with tailstamp_add_image() in ${folder}/CMakeLists.txt")
    endif()
  endforeach()
endfunction()

# tailstamp_add_image(OUTPUT <image> PAYLOAD <file>
#                     (SIZE_OF <file> | SIZE <number>)
#                     [TARGET <name>] [DEPENDS <target or file>...])
# Adds the rule that writes the image, and the target that builds it:
# - OUTPUT: the image; a relative path is the current binary folder's.
#   Its folder is made when missing.
# - PAYLOAD: the file the image begins with.
# - SIZE_OF: the file whose length, when the image is built (not when the
#   project is configured), is stamped. A symlink is followed.
# - SIZE: the number to stamp instead, a decimal whole number from 0 to
#   4294967295.
# - TARGET: the target that builds the image with the rest of the project
#   (ALL), for other targets and folders to depend on; by default
#   tailstamp_ and the image's path below the binary folder as an
#   identifier (tailstamp_image_bin for image.bin), cut to 91 characters
#   and 8 of a hash where longer than 100, which CMake's own files can't be
#   named after.
# - DEPENDS: targets and files the image is made after, and again when
#   they change, taken as add_custom_command takes its own; name here the
#   target that writes the payload.
# Each keyword is given once, and each value may be a generator expression.
# The image is made again when an input, a DEPENDS entry, the call's values
# or the tool changes; a failure fails the build and leaves no image.
function(tailstamp_add_image)
  set(keywords OUTPUT PAYLOAD SIZE_OF SIZE TARGET DEPENDS)
  # cmake_parse_arguments keeps the last of a keyword given twice, silently.
  set(seen "")
  foreach(word IN LISTS ARGV)
    if(word IN_LIST keywords)
      if(word IN_LIST seen)
        message(FATAL_ERROR "tailstamp_add_image: ${word} given twice")
      endif()
      list(APPEND seen "${word}")
    endif()
  endforeach()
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

  # A relative input could be the source folder's file or the build's, and
  # the wrong one stamps with status 0: it is named in full.  One that a
  # generator expression gives is judged by the rule.
  set(inputs "")
  foreach(key PAYLOAD SIZE_OF)
    if(NOT DEFINED arg_${key} OR "${arg_${key}}" MATCHES "\\$<")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${arg_${key}}")
      message(FATAL_ERROR "tailstamp_add_image: ${key} ${arg_${key}} is a "
        "relative path: name the file in full, "
        "\${CMAKE_CURRENT_SOURCE_DIR}/${arg_${key}} for the source folder's "
        "or \${CMAKE_CURRENT_BINARY_DIR}/${arg_${key}} for one the build "
        "makes")
    endif()
    list(APPEND inputs "${key}=${arg_${key}}")
  endforeach()

  foreach(program sh stat mv rm mkdir)
    # A build may run with a PATH that lacks them: the system's own.
    find_program(${program} ${program} NO_CACHE REQUIRED
      NO_CMAKE_FIND_ROOT_PATH NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_PATH
      NO_SYSTEM_ENVIRONMENT_PATH)
  endforeach()
  if(DEFINED arg_SIZE AND NOT "${arg_SIZE}" MATCHES "\\$<")
    _tailstamp_size_error(why "${sh}" "${arg_SIZE}")
    if(why)
      message(FATAL_ERROR "tailstamp_add_image: SIZE ${arg_SIZE} ${why}")
    endif()
  endif()

  # CMake takes a rule's relative OUTPUT for the binary folder's, and the
  # script a relative path a generator expression gives.
  set(output "${arg_OUTPUT}")
  if(NOT "${output}" MATCHES "\\$<")
    get_filename_component(output "${output}" ABSOLUTE
      BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    # Writing the image over an input would destroy it, however the two
    # paths are spelt; the rule checks again by device and inode.
    _tailstamp_real_path(real_output "${output}")
    foreach(entry IN LISTS inputs)
      string(REGEX REPLACE "^[A-Z_]+=" "" input "${entry}")
      _tailstamp_real_path(real_input "${input}")
      if(real_output STREQUAL real_input)
        message(FATAL_ERROR
          "tailstamp_add_image: ${arg_OUTPUT} is the input ${input}")
      endif()
    endforeach()
  endif()

  # A multi-config build makes an OUTPUT the same for every configuration
  # once, by the values of one of them: values that name the
  # configuration need one image each.
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  set(per_config FALSE)
  if("${arg_OUTPUT}" MATCHES "\\$<CONFIG")
    set(per_config TRUE)
  elseif(multi_config)
    foreach(key PAYLOAD SIZE_OF SIZE)
      if("${arg_${key}}" MATCHES "\\$<CONFIG")
        message(FATAL_ERROR "tailstamp_add_image: ${key} ${arg_${key}} "
          "differs by configuration, and OUTPUT ${arg_OUTPUT} is one image "
          "for all of them: put $<CONFIG> in OUTPUT")
      endif()
    endforeach()
  endif()

  if(DEFINED arg_TARGET)
    set(target "${arg_TARGET}")
  elseif("${output}" MATCHES "\\$<")
    message(FATAL_ERROR "tailstamp_add_image: an OUTPUT a generator "
      "expression gives needs TARGET <name>")
  else()
    file(RELATIVE_PATH name "${CMAKE_CURRENT_BINARY_DIR}" "${output}")
    string(MAKE_C_IDENTIFIER "tailstamp_${name}" target)
    # CMake names folders and files after a target: a name a file may have
    # (255 bytes) is too long for that.
    string(LENGTH "${target}" length)
    if(length GREATER 100)
      string(MD5 hash "${output}")
      string(SUBSTRING "${target}" 0 91 target)
      string(SUBSTRING "${hash}" 0 8 hash)
      string(APPEND target "_${hash}")
    endif()
  endif()
  if(TARGET "${target}")
    message(FATAL_ERROR "tailstamp_add_image: a target ${target} exists "
      "already; name the image's own with TARGET <name>")
  endif()

  # One image, one rule: Make would run each and keep whichever ran last,
  # and Ninja refuses the second.  This function's own calls it knows.
  if(NOT "${output}" MATCHES "\\$<")
    get_property(owner GLOBAL PROPERTY "TAILSTAMP_IMAGE ${real_output}")
    if(owner)
      message(FATAL_ERROR "tailstamp_add_image: ${arg_OUTPUT} is ${owner} "
        "already; one image has one rule (this call: target ${target} in "
        "${CMAKE_CURRENT_SOURCE_DIR})")
    endif()
    set_property(GLOBAL PROPERTY "TAILSTAMP_IMAGE ${real_output}"
      "the image of target ${target} in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()

  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tailstamp-stamp.sh")
  string(MD5 id "${output}")
  string(SUBSTRING "${id}" 0 8 id)
  set(own "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/tailstamp/${id}")
  if(per_config)
    string(APPEND own "-$<CONFIG>")
  endif()
  # The call's values, written when they change: newer than any file
  # found at OUTPUT when they do, so that Make runs the rule then, rather
  # than take that file for the image.
  set(values "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/tailstamp/${id}-$<CONFIG>.values")
  file(GENERATE OUTPUT "${values}"
    CONTENT "${output}\n${arg_PAYLOAD}\n${arg_SIZE_OF}\n${arg_SIZE}\n")
  # The rule records when it put the image in place, in a file of its
  # own, and refuses to write over an image newer than
  # that: someone else wrote it since, another folder's rule for the same
  # file among them, which Make runs as well.  It is no second OUTPUT:
  # Make would remove OUTPUT, whatever it is, where that one is missing.
  set(arguments stamp
    "tool=$<TARGET_FILE:tailstamp::tailstamp>" "stat=${stat}" "mv=${mv}"
    "rm=${rm}" "mkdir=${mkdir}" "id=${id}" "output=${output}"
    "record=${own}.made" "payload=${arg_PAYLOAD}" "size_of=${arg_SIZE_OF}"
    "size=${arg_SIZE}" "binary_dir=${CMAKE_CURRENT_BINARY_DIR}"
    "source_dir=${CMAKE_CURRENT_SOURCE_DIR}")
  # A DEPENDS file must not be written over either.  An entry that is a
  # target later in the folder is looked at as a file too, which refuses
  # only an image that is that target's own file.
  foreach(entry IN LISTS arg_DEPENDS)
    if(NOT TARGET "${entry}")
      list(APPEND arguments "depend=${entry}")
    endif()
  endforeach()
  # One command, the script run by the system's shell: a launcher
  # (RULE_LAUNCH_CUSTOM) goes before it as before any program.  The
  # tool's target stands for its file as well.
  add_custom_command(OUTPUT "${output}"
    COMMAND "${sh}" "${script}" ${arguments}
    DEPENDS ${arg_PAYLOAD} ${arg_SIZE_OF} ${arg_DEPENDS}
            tailstamp::tailstamp "${script}" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
            "${values}"
    COMMENT "Stamping ${output}"
    VERBATIM)
  add_custom_target("${target}" ALL DEPENDS "${output}")
  # The folders below this one are known only at its end.
  set_property(DIRECTORY APPEND PROPERTY TAILSTAMP_INPUTS ${inputs})
  cmake_language(DEFER GET_CALL tailstamp_check_folders scheduled)
  if(NOT scheduled)
    cmake_language(DEFER ID tailstamp_check_folders
      CALL _tailstamp_check_folders)
  endif()
endfunction()
