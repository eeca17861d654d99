obrinda_add_tests(arti/symbolic LIBRARIES obrinda_peers)
