obrinda_add_tests(plc/devices/gateway3 LIBRARIES obrinda_peers)
