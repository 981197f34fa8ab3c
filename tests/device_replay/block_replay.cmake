# The cpu backend's block kernels against nvcc's code for them: nvcc (where
# the machine has it) writes their PTX, the cpu backend runs them, and the
# replay runs the PTX whole blocks at a time and compares every byte.
find_program(DAZIDUZA2_NVCC nvcc HINTS /usr/local/cuda/bin)
if(NOT DAZIDUZA2_NVCC OR NOT Python3_FOUND)
  message(STATUS "daziduza2: no nvcc or no Python 3; the block replay test is not registered")
  return()
endif()
set(source ${CMAKE_CURRENT_LIST_DIR}/block_replay_kernels.cu)
file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/daziduza2/*.hpp ${PROJECT_SOURCE_DIR}/library/buffers/*.hpp)
set(ptx ${CMAKE_CURRENT_BINARY_DIR}/block_replay_kernels.ptx)
# The cuda build's device flags, for sm_75: the oldest architecture nvcc 13
# supports, which the cuda build takes by default.
add_custom_command(OUTPUT ${ptx}
  COMMAND ${DAZIDUZA2_NVCC} -std=c++17 --prec-div=true --prec-sqrt=true --ftz=false --fmad=true -arch=sm_75
    -I${PROJECT_SOURCE_DIR}/include -I${PROJECT_SOURCE_DIR}/tests -DDAZIDUZA2_BACKEND_CUDA -ptx ${source} -o ${ptx}
  DEPENDS ${source} ${PROJECT_SOURCE_DIR}/tests/block_kernels.hpp ${PROJECT_SOURCE_DIR}/tests/tile_kernels.hpp
    ${PROJECT_SOURCE_DIR}/tests/coalesced_kernels.hpp ${PROJECT_SOURCE_DIR}/tests/grid_kernels.hpp
    ${PROJECT_SOURCE_DIR}/tests/atomic_kernels.hpp ${PROJECT_SOURCE_DIR}/tests/buffer_kernels.hpp
    ${PROJECT_SOURCE_DIR}/tests/half_kernels.hpp ${PROJECT_SOURCE_DIR}/tests/barrier_kernels.hpp
    ${CMAKE_CURRENT_LIST_DIR}/anonymous_kernel.hpp ${headers}
  COMMENT "PTX of the block kernels for the block replay" VERBATIM)
add_custom_target(block_replay_ptx ALL DEPENDS ${ptx})

add_executable(block_replay_cases ${CMAKE_CURRENT_LIST_DIR}/block_replay_cases.cpp)
target_include_directories(block_replay_cases PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(block_replay_cases PRIVATE daziduza2::daziduza2 ${CMAKE_DL_LIBS})
daziduza2_kernel_sources(block_replay_cases)
set_target_properties(block_replay_cases PROPERTIES ENABLE_EXPORTS ON)  # dladdr names the kernels

add_test(NAME DeviceReplay.BlockKernelsGiveTheCpuBackendsBytes
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_replay.py --ptx ${ptx}
    --cases-program $<TARGET_FILE:block_replay_cases> --jobs 4)

# Launches that the cpu backend records (DAZIDUZA2_CPU_RECORD), replayed by
# daziduza2_ptx.check. The program exports no symbols: the check finds the
# kernels by their addresses.
add_executable(record_launches ${CMAKE_CURRENT_LIST_DIR}/record_launches.cpp)
target_include_directories(record_launches PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(record_launches PRIVATE daziduza2::daziduza2)
daziduza2_kernel_sources(record_launches)
# A .cu program's <<<...>>> launches, recorded the same way, against nvcc's
# code for the same file.
set(chevron_source ${CMAKE_CURRENT_LIST_DIR}/chevron_launches.cu)
set(chevron_ptx ${CMAKE_CURRENT_BINARY_DIR}/chevron_launches.ptx)
add_custom_command(OUTPUT ${chevron_ptx}
  COMMAND ${DAZIDUZA2_NVCC} -std=c++17 --prec-div=true --prec-sqrt=true --ftz=false --fmad=true -arch=sm_75
    -ptx ${chevron_source} -o ${chevron_ptx}
  DEPENDS ${chevron_source}
  COMMENT "PTX of the recorded <<<...>>> launches" VERBATIM)
add_custom_target(chevron_launches_ptx ALL DEPENDS ${chevron_ptx})
add_executable(chevron_launches ${chevron_source})
daziduza2_kernel_sources(chevron_launches)
target_link_libraries(chevron_launches PRIVATE daziduza2::daziduza2)
add_test(NAME DeviceReplay.RecordedLaunchesReplayFromPtx
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_recorded_launches.py --ptx ${ptx}
    --program $<TARGET_FILE:record_launches> --tools ${PROJECT_SOURCE_DIR}/tools
    --chevron-ptx ${chevron_ptx} --chevron-program $<TARGET_FILE:chevron_launches>)

