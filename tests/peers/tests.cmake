obrinda_add_tests(peers SHARED LIBRARIES obrinda_peers)
