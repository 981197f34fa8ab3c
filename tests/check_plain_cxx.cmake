# Compiles SOURCE with COMPILER -std=c++17 -I INCLUDE (nothing else: no
# backend define, no runtime; FLAGS only carries a sanitizer build's own
# flags, which its library needs to link), links LIBRARY, runs the program.
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
execute_process(COMMAND ${COMPILER} -std=c++17 ${flags} -I${INCLUDE} ${SOURCE} ${LIBRARY} -o ${OUTPUT}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "a plain C++17 compile of ${SOURCE} failed:\n${out}${err}")
endif()
execute_process(COMMAND ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OUTPUT} returned ${status}")
endif()
