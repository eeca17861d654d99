obrinda_add_tests(arti LIBRARIES obrinda_peers)
