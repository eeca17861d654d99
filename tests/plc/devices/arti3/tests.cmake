obrinda_add_tests(plc/devices/arti3 LIBRARIES obrinda_peers)
target_sources(plc_devices_arti3_test PRIVATE plc/devices/v3/allocations.cc)
