# Run by the rule tailstamp_add_image() adds, when the build runs:
#   cmake -DTOOL=... -DPAYLOAD=... -DOUTPUT=... (-DSIZE_OF=... | -DSIZE=...)
#         -DTEST=... -P tailstamp-stamp.cmake
# The size of SIZE_OF is taken now, not when the project was configured.
# The tool writes a name of this run's own beside the image, renamed onto
# it when whole: a reader, or a second run of the rule that Make starts
# for another target at the same time, never sees a partial image.
include("${CMAKE_CURRENT_LIST_DIR}/tailstamp-add-image.cmake")

foreach(path OUTPUT PAYLOAD SIZE_OF)
  if(NOT "${${path}}" STREQUAL "" AND NOT IS_ABSOLUTE "${${path}}")
    message(FATAL_ERROR "tailstamp: ${path} ${${path}} is not an absolute "
      "path; nothing made")
  endif()
endforeach()
# What a generator expression or a symlink made of a path is known only
# now.  Nothing is removed before this check: the old image may be an input.
_tailstamp_overwritten(input "${OUTPUT}" "${PAYLOAD}" "${SIZE_OF}")
if(input)
  message(FATAL_ERROR "tailstamp: ${OUTPUT} is the input ${input}; nothing made")
endif()

# Whatever fails from here, no image is left: an old one would look up to
# date.
macro(fail)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "tailstamp: " ${ARGN} "; ${OUTPUT} not made")
endmacro()

if(NOT SIZE_OF STREQUAL "")
  execute_process(COMMAND "${TEST}" -f "${SIZE_OF}" RESULT_VARIABLE regular)
  if(NOT regular EQUAL 0)
    fail("${SIZE_OF}, whose size the image records, is missing or not a "
         "regular file")
  endif()
  file(SIZE "${SIZE_OF}" SIZE)
  _tailstamp_size_error(why "${SIZE}")
  if(why)
    fail("${SIZE_OF}, whose size the image records, holds ${SIZE} bytes, "
         "which ${why}")
  endif()
else()
  _tailstamp_size_error(why "${SIZE}")
  if(why)
    fail("SIZE \"${SIZE}\" ${why}")
  endif()
endif()

get_filename_component(folder "${OUTPUT}" DIRECTORY)
get_filename_component(name "${OUTPUT}" NAME)
file(MAKE_DIRECTORY "${folder}")
# CMake seeds its random strings from /dev/urandom: two runs at once get
# two names.
string(RANDOM LENGTH 16 tag)
set(partial "${folder}/.${name}.${tag}")
execute_process(COMMAND "${TOOL}" "${PAYLOAD}" "${partial}" "${SIZE}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${partial}")
  fail("${TOOL} failed (${status})")
endif()
# The partial name exists only in the folder the check above resolved: a
# folder swapped for another since makes the rename fail, not write there.
file(RENAME "${partial}" "${OUTPUT}" RESULT renamed)
if(NOT renamed EQUAL 0)
  file(REMOVE "${partial}")
  fail("${partial} can't be renamed: ${renamed}")
endif()
