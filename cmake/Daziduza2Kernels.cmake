# daziduza2_kernel_sources(<target> [FUSED_MULTIPLY_ADD])
#
# Makes <target> build its kernel sources on the selected backend; call it in
# the directory that creates the target.
#
# FUSED_MULTIPLY_ADD (cpu backend, GCC or Clang): the target's .cu sources
# are compiled with -ffp-contract=fast (and -mfma on x86-64, so the program
# then needs a processor with FMA), so that a * b + c is one multiply-add, as
# nvcc makes it by default; the compilers choose alike in the common forms
# (Horner's rule, sums of products, stencils), which the launch replay
# (daziduza2_launch_replay_test) checks. Host code in those sources is
# contracted too. Without it they keep the host compiler's setting (at the
# x86-64 baseline: separate roundings). The cuda backend ignores it.
#
# cuda backend: every C++ and .cu source of the target is compiled by nvcc as
# CUDA with relocatable device code, and the target is device-linked.
#
# cpu backend: C++ sources stay C++ and kernels run on host threads. The
# target's .cu sources are compiled as C++ after a source rewrite that turns
# kernel<<<...>>>(...) into a launch through the stand-in runtime (and
# extern __shared__ arrays into the launch's dynamic shared memory). The
# headers of the target's source directory tree (.h .hpp .hh .hxx .cuh .inl,
# and .cu files that others include) are rewritten the same way into a mirror
# of that tree in the build directory, which comes before the original on the
# include path; every rewritten file names its original in #line, so
# diagnostics point at the user's file and line. The stand-in's
# <cuda_runtime.h> and related headers come first on the include path.
function(daziduza2_kernel_sources target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "FUSED_MULTIPLY_ADD" "" "")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "daziduza2_kernel_sources: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT DEFINED DAZIDUZA2_BACKEND)
    message(FATAL_ERROR "daziduza2_kernel_sources: find daziduza2 first")
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  if(DAZIDUZA2_BACKEND STREQUAL "cuda")
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.(cpp|cxx|cc|cu)$")
        set_source_files_properties(${source} TARGET_DIRECTORY ${target}
          DIRECTORY ${source_dir} PROPERTIES LANGUAGE CUDA)
      endif()
    endforeach()
    set_target_properties(${target} PROPERTIES CUDA_SEPARABLE_COMPILATION ON)
    return()
  endif()

  set(cu_sources "")
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cu$" AND NOT source MATCHES "^\\$<")
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE absolute)
      list(APPEND cu_sources "${absolute}")
    endif()
  endforeach()
  if(NOT cu_sources)
    return()
  endif()

  set(fused "")
  if(ARG_FUSED_MULTIPLY_ADD)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
      message(FATAL_ERROR "daziduza2_kernel_sources: FUSED_MULTIPLY_ADD needs GCC or Clang")
    endif()
    set(fused "-ffp-contract=fast")
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
      list(APPEND fused "-mfma")
    endif()
  endif()

  get_target_property(binary_dir ${target} BINARY_DIR)
  set(mirror "${binary_dir}/daziduza2_cu/${target}")
  file(GLOB_RECURSE tree CONFIGURE_DEPENDS LIST_DIRECTORIES false
    "${source_dir}/*.h" "${source_dir}/*.hpp" "${source_dir}/*.hh" "${source_dir}/*.hxx"
    "${source_dir}/*.cuh" "${source_dir}/*.inl" "${source_dir}/*.cu")
  list(APPEND tree ${cu_sources})
  list(REMOVE_DUPLICATES tree)
  set(mirrored "")
  foreach(file IN LISTS tree)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${file}" NORMALIZE in_build_tree)
    if(in_build_tree AND NOT file IN_LIST cu_sources)
      continue()
    endif()
    cmake_path(IS_PREFIX source_dir "${file}" NORMALIZE in_source_tree)
    if(in_source_tree)
      cmake_path(RELATIVE_PATH file BASE_DIRECTORY "${source_dir}" OUTPUT_VARIABLE relative)
    else()
      # A source from elsewhere gets a place of its own in the mirror.
      string(REGEX REPLACE "^/+" "" relative "${file}")
      set(relative "_outside/${relative}")
    endif()
    set(output "${mirror}/${relative}")
    set(flags "")
    if(file IN_LIST cu_sources)
      set(flags --cuda-source)
    endif()
    add_custom_command(OUTPUT "${output}"
      COMMAND $<TARGET_FILE:daziduza2::cu_rewrite> "${file}" "${output}" "${file}" ${flags}
      DEPENDS "${file}" daziduza2::cu_rewrite
      COMMENT "Rewriting ${relative} for the daziduza2 cpu backend"
      VERBATIM)
    set_source_files_properties("${output}" TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    list(APPEND mirrored "${output}")
    if(file IN_LIST cu_sources)
      # The compiled unit includes the rewritten file; quoted includes that
      # the mirror lacks are looked up beside the original.
      cmake_path(GET output FILENAME name)
      cmake_path(GET file PARENT_PATH original_dir)
      file(CONFIGURE OUTPUT "${output}.cpp" CONTENT "#include \"${name}\"\n" @ONLY)
      target_sources(${target} PRIVATE "${output}.cpp")
      set_source_files_properties("${output}.cpp" TARGET_DIRECTORY ${target} PROPERTIES
        COMPILE_OPTIONS "-iquote;${original_dir};${fused}" OBJECT_DEPENDS "${output}")
      set_source_files_properties("${file}" TARGET_DIRECTORY ${target} DIRECTORY "${source_dir}"
        PROPERTIES HEADER_FILE_ONLY ON)
    endif()
  endforeach()
  target_sources(${target} PRIVATE ${mirrored})
  set_property(TARGET ${target} PROPERTY DAZIDUZA2_CU_MIRROR "${mirror}")
  # The include directories are final only at the end of the directory (a
  # deferred call reads its arguments then, so the name is written in now).
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _daziduza2_cpu_include_order [[${target}]])")
endfunction()

# The stand-in's headers first; then, for each include directory inside the
# target's source tree, its rewritten mirror before the original.
function(_daziduza2_cpu_include_order target)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(mirror ${target} DAZIDUZA2_CU_MIRROR)
  get_target_property(directories ${target} INCLUDE_DIRECTORIES)
  set(mirrored "")
  foreach(directory IN LISTS directories)
    if(directory MATCHES "\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH directory BASE_DIRECTORY "${source_dir}" NORMALIZE)
    cmake_path(IS_PREFIX source_dir "${directory}" NORMALIZE inside)
    if(inside)
      cmake_path(RELATIVE_PATH directory BASE_DIRECTORY "${source_dir}" OUTPUT_VARIABLE relative)
      list(APPEND mirrored "${mirror}/${relative}")
    endif()
  endforeach()
  if(mirrored)
    target_include_directories(${target} BEFORE PRIVATE ${mirrored})
  endif()
  target_include_directories(${target} BEFORE PRIVATE
    $<TARGET_PROPERTY:daziduza2::cpu_runtime,INTERFACE_INCLUDE_DIRECTORIES>)
endfunction()

# daziduza2_launch_replay_test(<target> [NAME <test>] [ARGS <args>...]
#                              [LAUNCHES <n>] [DIFFERS <kernel:buffer k>...]
#                              [PREEMPT] [ARCH <sm_xy>] [NVCC_FLAGS <flags>...])
#
# cpu backend, where nvcc and Python 3 are found: a test <test> (default
# <target>.LaunchReplay) that runs <target> with ARGS, its launches recorded
# (DAZIDUZA2_CPU_RECORD), and replays each one from nvcc's PTX of the
# target's .cu sources, comparing every byte (python3 -m daziduza2_ptx.run).
# So a program's kernels are checked against the code a GPU would run, on a
# machine without one. The PTX is nvcc's for sm_75 (or ARCH) with IEEE division and
# square root, no flush to zero and fused multiply-adds (nvcc's defaults),
# the target's own include directories and definitions, and NVCC_FLAGS.
# LAUNCHES says how many launches the run must record; DIFFERS names a
# kernel (a part of its mangled name) and the one buffer ("buffer 3") it may
# leave otherwise, for output that is the machine's own (clock ticks, the
# order of atomically taken slots); PREEMPT is for kernels whose threads spin
# on each other. A program that exits with 77 skips the test. Elsewhere the
# function registers nothing and says why.
function(daziduza2_launch_replay_test target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "PREEMPT" "NAME;LAUNCHES;ARCH" "ARGS;DIFFERS;NVCC_FLAGS")
  if(NOT ARG_NAME)
    set(ARG_NAME ${target}.LaunchReplay)
  endif()
  if(NOT ARG_ARCH)
    set(ARG_ARCH sm_75)
  endif()
  if(NOT DAZIDUZA2_BACKEND STREQUAL "cpu")
    message(STATUS "daziduza2: ${ARG_NAME} needs the cpu backend, which records launches; not registered")
    return()
  endif()
  find_program(DAZIDUZA2_NVCC nvcc HINTS /usr/local/cuda/bin)
  find_package(Python3 COMPONENTS Interpreter QUIET)
  if(NOT DAZIDUZA2_NVCC OR NOT Python3_FOUND)
    message(STATUS "daziduza2: no nvcc or no Python 3; ${ARG_NAME} is not registered")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  # The target's include directories and definitions as nvcc's build would
  # have them: without the stand-in's headers and the rewritten mirror, and
  # with the cuda backend's definition for daziduza2's own headers.
  set(includes "$<FILTER:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,EXCLUDE,/daziduza2_cu/|cpu_runtime/shim$|daziduza2_cpu/shim$>")
  set(definitions "$<FILTER:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>,EXCLUDE,^DAZIDUZA2_BACKEND_CPU$>")
  set(ptx_files "")
  set(ptx_args "")
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cu$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE absolute)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${absolute}" NORMALIZE in_build_tree)
    if(in_build_tree)
      continue()  # the cpu backend's rewritten copy
    endif()
    cmake_path(GET absolute STEM stem)
    set(ptx "${binary_dir}/daziduza2_ptx/${target}/${stem}.ptx")
    add_custom_command(OUTPUT "${ptx}"
      COMMAND "${DAZIDUZA2_NVCC}" -std=c++17 --prec-div=true --prec-sqrt=true --ftz=false --fmad=true -arch=${ARG_ARCH}
        "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>" "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},;-D>>"
        -DDAZIDUZA2_BACKEND_CUDA ${ARG_NVCC_FLAGS} -MD -MF "${ptx}.d" -ptx "${absolute}" -o "${ptx}"
      DEPENDS "${absolute}" DEPFILE "${ptx}.d"
      COMMENT "nvcc's PTX of ${source} for ${ARG_NAME}" COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND ptx_files "${ptx}")
    list(APPEND ptx_args --ptx "${ptx}")
  endforeach()
  if(NOT ptx_files)
    message(FATAL_ERROR "daziduza2_launch_replay_test: ${target} has no .cu sources to compile to PTX")
  endif()
  add_custom_target(${target}_daziduza2_ptx ALL DEPENDS ${ptx_files})
  set(options "")
  if(ARG_PREEMPT)
    list(APPEND options --preempt)
  endif()
  if(DEFINED ARG_LAUNCHES)
    list(APPEND options --launches ${ARG_LAUNCHES})
  endif()
  foreach(allowed IN LISTS ARG_DIFFERS)
    list(APPEND options --differs "${allowed}")
  endforeach()
  add_test(NAME ${ARG_NAME}
    COMMAND "${CMAKE_COMMAND}" -E env "PYTHONPATH=${DAZIDUZA2_PYTHON_DIR}"
      "${Python3_EXECUTABLE}" -m daziduza2_ptx.run ${ptx_args} ${options} -- $<TARGET_FILE:${target}> ${ARG_ARGS})
  set_tests_properties(${ARG_NAME} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
