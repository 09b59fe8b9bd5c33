# The fuzz targets, with absolute paths so this file can be read from the
# top level as well as from fuzz/CMakeLists.txt.
set(_fuzz_dir ${CMAKE_SOURCE_DIR}/fuzz)
foreach(objetivo fuzz_titulos fuzz_paneles)
  add_executable(${objetivo} ${_fuzz_dir}/${objetivo}.cpp)
  target_compile_options(${objetivo} PRIVATE ${VANTORIX_WARNINGS} -fsanitize=fuzzer)
  target_link_options(${objetivo} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${objetivo} PRIVATE uex_api)
  set_target_properties(${objetivo} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endforeach()
