# tailstamp_add_image(), one definition for the installed package and for
# a build that takes this project's source in.  It needs the executable
# target tailstamp::tailstamp, the build host's tool.  The rule runs the
# shell script beside this file.
include_guard(GLOBAL)

# _tailstamp_runs(VAR TOOL): whether TOOL runs here as the tool does: with
# no operand it prints its usage and exits 1.  The tool is run, not judged
# by its path: a sysroot's is the target's however the sysroot is spelt.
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

# _tailstamp_real_path(VAR PATH): absolute PATH with the symlinks of the
# part that exists resolved, so two spellings of one file compare equal
# even before the file is made.  Only for the configure-time message: the
# rule itself compares device and inode.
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

# _tailstamp_programs(): sets sh, stat, mv, rm and mkdir in the caller to
# the system's own, found once for the whole project.  None comes from
# PATH: a build may run with one that lacks them.
function(_tailstamp_programs)
  foreach(program sh stat mv rm mkdir)
    get_property(found GLOBAL PROPERTY _tailstamp_program_${program})
    if(NOT found)
      find_program(found ${program} NO_CACHE REQUIRED NO_CMAKE_FIND_ROOT_PATH
        NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_PATH NO_SYSTEM_ENVIRONMENT_PATH)
      set_property(GLOBAL PROPERTY _tailstamp_program_${program} "${found}")
    endif()
    set(${program} "${found}" PARENT_SCOPE)
  endforeach()
endfunction()

# _tailstamp_size_error(VAR VALUE): why VALUE can't be stamped, or empty,
# as the rule's script judges it when the build runs.
function(_tailstamp_size_error var value)
  _tailstamp_programs()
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

# _tailstamp_generated(VAR PATH DIR): whether a rule makes PATH, as DIR
# sees it.  Looking a path up makes a source entry of it, which a target of
# DIR that names a file of that name relative to DIR would then match
# (add_executable(kernel kernel.c) would compile the binary folder's
# kernel.c): where a target does, its source folder's file, if there, is
# the one meant.
function(_tailstamp_generated var path dir)
  get_property(source_dir DIRECTORY "${dir}" PROPERTY SOURCE_DIR)
  get_property(binary_dir DIRECTORY "${dir}" PROPERTY BINARY_DIR)
  file(RELATIVE_PATH relative "${binary_dir}" "${path}")
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_property(sources TARGET "${target}" PROPERTY SOURCES)
    if(relative IN_LIST sources AND EXISTS "${source_dir}/${relative}")
      set(${var} FALSE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  get_property(generated SOURCE "${path}" DIRECTORY "${dir}" PROPERTY GENERATED)
  set(${var} "${generated}" PARENT_SCOPE)
endfunction()

# _tailstamp_input(VAR PATH): a relative input is the output of a rule of
# the calling folder, wherever in the folder that rule is written, else the
# source folder's file.  Run when the folder has been read to its end.  A
# generator expression is left to the rule, which resolves what it gives
# the same way.
function(_tailstamp_input var path)
  if(NOT IS_ABSOLUTE "${path}" AND NOT "${path}" MATCHES "\\$<")
    set(built "${CMAKE_CURRENT_BINARY_DIR}/${path}")
    _tailstamp_generated(generated "${built}" "${CMAKE_CURRENT_SOURCE_DIR}")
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
# a DEPENDS entry, the call's values or the tool changes; a failure fails
# the build and leaves no image.
function(tailstamp_add_image)
  set(keywords OUTPUT PAYLOAD SIZE_OF SIZE TARGET DEPENDS)
  # cmake_parse_arguments keeps the last of a keyword given twice, silently.
  set(seen "")
  if(ARGC GREATER 0)
    math(EXPR last "${ARGC} - 1")
    foreach(i RANGE ${last})
      if("${ARGV${i}}" IN_LIST keywords)
        if("${ARGV${i}}" IN_LIST seen)
          message(FATAL_ERROR "tailstamp_add_image: ${ARGV${i}} given twice")
        endif()
        list(APPEND seen "${ARGV${i}}")
      endif()
    endforeach()
  endif()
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
  # A relative OUTPUT is the binary folder's, written literally or given
  # by a generator expression: CMake takes a rule's relative output so, and
  # the script a relative path it is given.
  set(output "${arg_OUTPUT}")
  if("${output}" MATCHES "\\$<")
    set(key "${output}")
  else()
    get_filename_component(output "${output}" ABSOLUTE
      BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    _tailstamp_real_path(key "${output}")
  endif()
  # A multi-config build makes an OUTPUT the same for every configuration
  # once, by the values of one of them, whichever configuration is asked
  # for: values that name the configuration need one image each.
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config AND NOT "${arg_OUTPUT}" MATCHES "\\$<CONFIG>")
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
  # One image, one rule: Make would run each folder's and keep whichever
  # ran last, and Ninja refuses the second.
  get_property(owner GLOBAL PROPERTY "_tailstamp_output ${key}")
  if(owner)
    message(FATAL_ERROR "tailstamp_add_image: ${arg_OUTPUT} is ${owner} "
      "already; one image has one rule (this call: target ${target} in "
      "${CMAKE_CURRENT_SOURCE_DIR})")
  endif()
  set_property(GLOBAL PROPERTY "_tailstamp_output ${key}"
    "the image of target ${target} in ${CMAKE_CURRENT_SOURCE_DIR}")
  set_property(GLOBAL PROPERTY "_tailstamp_target ${key}" "${target}")
  # Made now, so other folders and targets can depend on it at once; the
  # rule waits for the end of this folder, when every rule that may make
  # a relative input is known.
  add_custom_target("${target}" ALL DEPENDS "${output}")
  if(NOT "${output}" MATCHES "\\$<")
    set_source_files_properties("${output}" PROPERTIES GENERATED TRUE)
  endif()
  set(call "")
  foreach(key PAYLOAD SIZE_OF SIZE DEPENDS)
    string(REPLACE "]==]" "" value "${arg_${key}}")
    if(NOT value STREQUAL "${arg_${key}}")
      message(FATAL_ERROR "tailstamp_add_image: ${key} holds ]==]")
    endif()
    string(APPEND call " [==[${value}]==]")
  endforeach()
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _tailstamp_add_rule \
[==[${target}]==] [==[${output}]==] ${call})")
  # What can be judged only once every folder is read: the targets and the
  # rules of other folders.
  get_property(deferred GLOBAL PROPERTY _tailstamp_check_deferred)
  if(NOT deferred)
    set_property(GLOBAL PROPERTY _tailstamp_check_deferred TRUE)
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}"
      CALL _tailstamp_check_project again)
  endif()
endfunction()

function(_tailstamp_add_rule target output payload size_of size depends)
  _tailstamp_input(payload "${payload}")
  set(inputs "${payload}")
  if(NOT size_of STREQUAL "")
    _tailstamp_input(size_of "${size_of}")
    list(APPEND inputs "${size_of}")
  endif()
  # Writing the image over an input would destroy it, however the two
  # paths are spelt; the rule checks again when it runs, by device and
  # inode.
  _tailstamp_overwritten(input "${output}" ${inputs})
  if(input)
    message(FATAL_ERROR "tailstamp_add_image: ${output} is the input ${input}")
  endif()
  _tailstamp_programs()
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tailstamp-stamp.sh")
  string(MD5 id "${output}")
  string(SUBSTRING "${id}" 0 8 id)
  # The call's values as each configuration gives them, rewritten only when
  # they change: Make runs a rule by its inputs' times alone, so a changed
  # SIZE, or a name at OUTPUT that was not this rule's image when the
  # project was configured (a folder, or through a swapped folder an
  # input), would otherwise pass for up to date.
  set(values "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/tailstamp/${id}-$<CONFIG>.values")
  file(GENERATE OUTPUT "${values}"
    CONTENT "${output}\n${payload}\n${size_of}\n${size}\n")
  # Each value comes with its name, so that one a generator expression
  # leaves empty still takes its place.
  set(arguments stamp
    "tool=$<TARGET_FILE:tailstamp::tailstamp>" "stat=${stat}" "mv=${mv}"
    "rm=${rm}" "mkdir=${mkdir}" "id=${id}" "output=${output}"
    "payload=${payload}" "size_of=${size_of}" "size=${size}"
    "binary_dir=${CMAKE_CURRENT_BINARY_DIR}"
    "source_dir=${CMAKE_CURRENT_SOURCE_DIR}")
  # Ninja runs a rule's commands in one shell, joined by &&: there the
  # script runs in that shell, its arguments set first, and costs no
  # process of its own.  Make runs each command in a shell of its own.
  if(CMAKE_GENERATOR MATCHES "^Ninja")
    set(command COMMAND set -- ${arguments} COMMAND . "${script}")
  else()
    set(command COMMAND "${sh}" "${script}" ${arguments})
  endif()
  add_custom_command(OUTPUT "${output}"
    ${command}
    DEPENDS ${inputs} ${depends} tailstamp::tailstamp
            "$<TARGET_FILE:tailstamp::tailstamp>" "${script}"
            "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" "${values}"
    COMMENT "Stamping ${output}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY _tailstamp_images "${target}")
  set_property(GLOBAL PROPERTY "_tailstamp_image ${target}"
    "${CMAKE_CURRENT_SOURCE_DIR}")
  set_property(GLOBAL PROPERTY "_tailstamp_inputs ${target}" "${inputs}")
  set_property(GLOBAL PROPERTY "_tailstamp_depends ${target}" "${depends}")
endfunction()

# _tailstamp_folders(VAR DIR): DIR and every folder below it that the
# project added.
function(_tailstamp_folders var dir)
  set(all "${dir}")
  get_property(subdirectories DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirectories)
    _tailstamp_folders(below "${sub}")
    list(APPEND all ${below})
  endforeach()
  set(${var} "${all}" PARENT_SCOPE)
endfunction()

# _tailstamp_makers(VAR PATH FOLDERS): the folders of FOLDERS with a rule
# that makes PATH: a rule's output is known as made in its own folder.
function(_tailstamp_makers var path folders)
  set(makers "")
  foreach(folder IN LISTS folders)
    _tailstamp_generated(generated "${path}" "${folder}")
    if(generated)
      list(APPEND makers "${folder}")
    endif()
  endforeach()
  set(${var} "${makers}" PARENT_SCOPE)
endfunction()

# _tailstamp_check_project(): run when the top folder is read, after every
# folder's rules are added.  Make runs a rule of another folder only
# through its target: an input another image is depends on that image's
# target; one another folder's rule makes needs DEPENDS on that rule's
# target, which the function can't find, and stops configuring without it.
# A DEPENDS entry must be a target, a file or a rule's output.
function(_tailstamp_check_project pass)
  # Deferred once more, behind the rules of the top folder's own calls
  # that come after the first call of the project.
  if(pass STREQUAL "again")
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}"
      CALL _tailstamp_check_project now)
    return()
  endif()
  _tailstamp_folders(folders "${CMAKE_SOURCE_DIR}")
  get_property(images GLOBAL PROPERTY _tailstamp_images)
  foreach(target IN LISTS images)
    get_property(dir GLOBAL PROPERTY "_tailstamp_image ${target}")
    get_property(inputs GLOBAL PROPERTY "_tailstamp_inputs ${target}")
    get_property(depends GLOBAL PROPERTY "_tailstamp_depends ${target}")
    get_property(source_dir DIRECTORY "${dir}" PROPERTY SOURCE_DIR)
    get_property(binary_dir DIRECTORY "${dir}" PROPERTY BINARY_DIR)
    set(named_target FALSE)
    foreach(entry IN LISTS depends)
      if(TARGET "${entry}" OR "${entry}" MATCHES "\\$<")
        set(named_target TRUE)
        continue()
      endif()
      get_filename_component(path "${entry}" ABSOLUTE BASE_DIR "${source_dir}")
      get_filename_component(built "${entry}" ABSOLUTE BASE_DIR "${binary_dir}")
      if(EXISTS "${path}" OR EXISTS "${built}")
        continue()
      endif()
      _tailstamp_makers(makers "${path}" "${folders}")
      if(NOT makers)
        _tailstamp_makers(makers "${built}" "${folders}")
      endif()
      if(NOT makers)
        message(FATAL_ERROR "tailstamp_add_image: DEPENDS ${entry} of the "
          "image of ${target} (in ${source_dir}) is no target, no file and "
          "no rule's output")
      endif()
    endforeach()
    foreach(input IN LISTS inputs)
      if("${input}" MATCHES "\\$<")
        continue()
      endif()
      _tailstamp_real_path(key "${input}")
      get_property(owner GLOBAL PROPERTY "_tailstamp_target ${key}")
      if(owner)
        add_dependencies("${target}" "${owner}")
        continue()
      endif()
      if(named_target)
        continue()
      endif()
      _tailstamp_makers(makers "${input}" "${folders}")
      if(makers AND NOT dir IN_LIST makers)
        list(GET makers 0 maker)
        message(FATAL_ERROR "tailstamp_add_image: the image of ${target} "
          "(in ${source_dir}) takes ${input}, which a rule of ${maker} "
          "makes: Make runs another folder's rule only through its target, "
          "so add DEPENDS <the target that makes it>")
      endif()
    endforeach()
  endforeach()
endfunction()
