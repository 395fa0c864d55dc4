# Run by the rule tailstamp_add_image() adds, when the build runs:
#   cmake -DTOOL=... -DPAYLOAD=... -DOUTPUT=... (-DSIZE_OF=... | -DSIZE=...)
#         -P tailstamp-stamp.cmake
# The size of SIZE_OF is taken now, not when the project was configured.
# Whatever fails, no image is left: an old one would look up to date.
if(SIZE_OF)
  execute_process(COMMAND test -f "${SIZE_OF}" RESULT_VARIABLE regular)
  if(NOT regular EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR
      "tailstamp: ${SIZE_OF}, whose size the image records, is missing or "
      "not a regular file; ${OUTPUT} not made")
  endif()
  file(SIZE "${SIZE_OF}" SIZE)
endif()
execute_process(COMMAND "${TOOL}" "${PAYLOAD}" "${OUTPUT}" "${SIZE}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "tailstamp: ${TOOL} failed (${status}); ${OUTPUT} not made")
endif()
