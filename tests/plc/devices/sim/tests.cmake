obrinda_add_tests(plc/devices/sim LIBRARIES obrinda_peers)
