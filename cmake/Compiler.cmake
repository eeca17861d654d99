# Language level, warnings and sanitizers, the same for every target of the project.

set(OBRINDA_SANITIZE "" CACHE STRING "Sanitizers to build with, such as address,undefined")

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# Records are filled with designated initializers that leave the rest at its default.
add_compile_options(-Wall -Wextra -Wformat=2 -Wno-missing-field-initializers)
# Large files, and dates beyond 2038, on 32-bit targets too.
add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # A unique symbol would pin the library in memory after dlclose.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-gnu-unique> -Wno-psabi)
endif()

if(OBRINDA_SANITIZE)
  add_compile_options(-fsanitize=${OBRINDA_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=${OBRINDA_SANITIZE})
endif()

# Most of a source's compile time goes to the standard headers. With OBRINDA_UNITY the sources of a
# folder are compiled as one, so their file-local names must differ.
option(OBRINDA_UNITY "Compile the sources of each folder as one unit" OFF)
function(obrinda_unite_folders target)
  if(NOT OBRINDA_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # The compiler takes an included source for a header.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  get_target_property(sources ${target} SOURCES)
  # Each of these numbers its tags in its own way.
  list(FILTER sources EXCLUDE REGEX "/v3/[a-z]*_(messages|services)\\.cc$")
  foreach(source IN LISTS sources)
    cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE folder)
    cmake_path(GET folder PARENT_PATH folder)
    string(MAKE_C_IDENTIFIER ${folder} group)
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${group})
  endforeach()
endfunction()
