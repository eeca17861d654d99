add_library(Probe MODULE components/cm/modules/probe.cc)
target_include_directories(Probe PRIVATE ${PROJECT_SOURCE_DIR}/include)

obrinda_add_tests(components/cm NEEDS Probe)
