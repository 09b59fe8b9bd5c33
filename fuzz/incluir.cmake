# Joins the fuzz targets to a build whose top level does not add fuzz/ itself:
# scripts/fuzz passes this file as CMAKE_PROJECT_INCLUDE, and the deferred call
# runs once the top level (and so every module) has been read.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _vantorix_unir_fuzz)
function(_vantorix_unir_fuzz)
  if(VANTORIX_FUZZ AND NOT TARGET fuzz_titulos)
    include(${CMAKE_SOURCE_DIR}/fuzz/objetivos.cmake)
  endif()
endfunction()
