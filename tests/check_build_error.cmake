# Compiles SOURCE with COMPILER and FLAGS (a ;-list). With EXPECT set, the
# compile must fail, print EXPECT (a regex) and at most MAX_ERRORS error
# diagnostics; without it, it must succeed.
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
execute_process(COMMAND ${COMPILER} -fsyntax-only ${flags} ${SOURCE}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(text "${out}${err}")
if(NOT DEFINED EXPECT OR EXPECT STREQUAL "")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "expected a clean compile, got:\n${text}")
  endif()
  return()
endif()
if(status EQUAL 0)
  message(FATAL_ERROR "expected the compile to fail with '${EXPECT}'")
endif()
if(NOT text MATCHES "${EXPECT}")
  message(FATAL_ERROR "expected '${EXPECT}' in:\n${text}")
endif()
string(REGEX MATCHALL ": (fatal )?error: " errors "${text}")
list(LENGTH errors count)
if(count GREATER MAX_ERRORS)
  message(FATAL_ERROR "expected at most ${MAX_ERRORS} error lines, got ${count}:\n${text}")
endif()
