# Compiles SOURCE with COMPILER -std=c++17 -I INCLUDE (nothing else: no
# backend define, no runtime), links LIBRARY, and runs the program.
execute_process(COMMAND ${COMPILER} -std=c++17 -I${INCLUDE} ${SOURCE} ${LIBRARY} -o ${OUTPUT}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "a plain C++17 compile of ${SOURCE} failed:\n${out}${err}")
endif()
execute_process(COMMAND ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OUTPUT} returned ${status}")
endif()
