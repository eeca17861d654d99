# The scripted host and its controllers, for whatever runs comdrv_main.
add_library(obrinda_host_rig STATIC host/rig/scripted_host.cc host/rig/site.cc)
target_include_directories(obrinda_host_rig PUBLIC ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(obrinda_host_rig PUBLIC obrinda_peers)

obrinda_add_tests(host LIBRARIES obrinda_host_rig)
