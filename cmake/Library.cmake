# libobrinda.so, and the same objects as an archive for the tests that reach inside it.

find_package(Threads REQUIRED)
# Expat in its 16-bit form has the same header and the same symbols as the usual one, which most
# hosts have loaded: as shared libraries, whichever came first would serve the users of both. So we
# link its archive, whose symbols the export list keeps to ourselves.
find_path(EXPATW_INCLUDE_DIR expat.h REQUIRED)
find_library(EXPATW_ARCHIVE libexpatw.a REQUIRED)

set(layers support platform components arti plc host)
list(TRANSFORM layers APPEND "/*.cc" OUTPUT_VARIABLE patterns)
file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})

add_library(obrinda_objects OBJECT ${sources})
obrinda_unite_folders(obrinda_objects)
target_include_directories(obrinda_objects PUBLIC ${PROJECT_SOURCE_DIR}
                                                  ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(obrinda_objects PUBLIC Threads::Threads ${CMAKE_DL_LIBS} ${EXPATW_ARCHIVE})
target_include_directories(obrinda_objects SYSTEM PRIVATE ${EXPATW_INCLUDE_DIR})
set_source_files_properties(components/cmpxmlparser/xml_reader.cc
                            PROPERTIES COMPILE_DEFINITIONS XML_UNICODE)
set_source_files_properties(
  host/comdrv.cc PROPERTIES COMPILE_DEFINITIONS
  OBRINDA_FILE_VERSION=${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH})

set(exports ${PROJECT_SOURCE_DIR}/cmake/exports.map)
add_library(obrinda SHARED)
add_library(Obrinda::obrinda ALIAS obrinda)
target_link_libraries(obrinda PRIVATE obrinda_objects)
target_include_directories(obrinda PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                          $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# What velmor.h needs of those who include it.
target_compile_features(obrinda INTERFACE cxx_std_17)
# Bound inside the library, so that a name of the host's can't stand in for one of ours.
target_link_options(obrinda PRIVATE LINKER:--version-script=${exports} LINKER:-Bsymbolic)
if(NOT OBRINDA_SANITIZE)
  target_link_options(obrinda PRIVATE LINKER:--no-undefined)
endif()
set_target_properties(obrinda PROPERTIES VERSION ${PROJECT_VERSION}
                                         SOVERSION ${PROJECT_VERSION_MAJOR}
                                         LINK_DEPENDS ${exports})

add_library(obrinda_internal STATIC EXCLUDE_FROM_ALL)
target_link_libraries(obrinda_internal PUBLIC obrinda_objects)
