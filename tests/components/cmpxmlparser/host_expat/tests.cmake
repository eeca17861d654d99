# A host of the real library that uses the 8-bit expat itself.
obrinda_add_tests(components/cmpxmlparser/host_expat SHARED LIBRARIES expat obrinda)
target_compile_definitions(components_cmpxmlparser_host_expat_test
                           PRIVATE EXAMPLE_FOLDER="${PROJECT_SOURCE_DIR}/examples/simulation"
                                   LIBRARY_NAME="$<TARGET_SONAME_FILE_NAME:obrinda>")
