# daziduza2_kernel_sources(<target>)
#
# Makes <target> build its sources the way daziduza2's own are built: with the
# cuda backend every C++ source of the target is compiled by nvcc as CUDA with
# relocatable device code, and the target is device-linked; with the cpu
# backend the sources stay C++ and kernels run on host threads.
function(daziduza2_kernel_sources target)
  if(NOT DEFINED DAZIDUZA2_BACKEND)
    message(FATAL_ERROR "daziduza2_kernel_sources: find daziduza2 first")
  endif()
  if(DAZIDUZA2_BACKEND STREQUAL "cuda")
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.(cpp|cxx|cc|cu)$")
        set_source_files_properties(${source} TARGET_DIRECTORY ${target}
          DIRECTORY ${source_dir} PROPERTIES LANGUAGE CUDA)
      endif()
    endforeach()
    set_target_properties(${target} PROPERTIES CUDA_SEPARABLE_COMPILATION ON)
  endif()
endfunction()
