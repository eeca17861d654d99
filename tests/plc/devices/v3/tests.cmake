obrinda_add_tests(plc/devices/v3 LIBRARIES obrinda_peers obrinda_counted_new)
