# Builds TARGET in BUILD_DIR; the build must fail and its output match every
# regex in EXPECT (a ;-list).
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(text "${out}${err}")
if(status EQUAL 0)
  message(FATAL_ERROR "expected the build of ${TARGET} to fail:\n${text}")
endif()
foreach(expect IN LISTS EXPECT)
  if(NOT text MATCHES "${expect}")
    message(FATAL_ERROR "expected '${expect}' in:\n${text}")
  endif()
endforeach()
