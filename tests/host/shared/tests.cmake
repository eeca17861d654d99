obrinda_add_tests(host/shared SHARED LIBRARIES obrinda_host_rig ${CMAKE_DL_LIBS} NEEDS obrinda)
target_compile_definitions(host_shared_test PRIVATE LIBRARY_PATH="$<TARGET_FILE:obrinda>"
                                                    PROJECT_VERSION="${PROJECT_VERSION}")
