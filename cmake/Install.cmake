# What `cmake --install` puts in place. The tree may be moved afterwards: neither the CMake package
# nor obrinda.pc holds its prefix.

include(CMakePackageConfigHelpers)
set(package_folder ${CMAKE_INSTALL_LIBDIR}/cmake/Obrinda)

install(TARGETS obrinda EXPORT Obrinda LIBRARY)
install(DIRECTORY include/obrinda TYPE INCLUDE)

install(EXPORT Obrinda NAMESPACE Obrinda:: FILE ObrindaTargets.cmake DESTINATION ${package_folder})
install(FILES cmake/ObrindaConfig.cmake DESTINATION ${package_folder})
write_basic_package_version_file(ObrindaConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ObrindaConfigVersion.cmake DESTINATION ${package_folder})

file(RELATIVE_PATH headers_from_library ${CMAKE_INSTALL_FULL_LIBDIR}
     ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/obrinda.pc.in obrinda.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/obrinda.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
