# Read by find_package(Obrinda). Defines Obrinda::obrinda, which needs no other package.

include(${CMAKE_CURRENT_LIST_DIR}/ObrindaTargets.cmake)
