# daziduza2_kernel_sources(<target>)
#
# Makes <target> build its kernel sources on the selected backend; call it in
# the directory that creates the target.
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
        COMPILE_OPTIONS "-iquote;${original_dir}" OBJECT_DEPENDS "${output}")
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
