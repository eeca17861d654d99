obrinda_add_tests(plc/velmor LIBRARIES obrinda_peers)
target_compile_definitions(plc_velmor_test
                           PRIVATE EXAMPLE_FOLDER="${PROJECT_SOURCE_DIR}/examples/simulation")
