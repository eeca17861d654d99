obrinda_add_tests(plc/devices/arti LIBRARIES obrinda_peers)
