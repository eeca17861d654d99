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
