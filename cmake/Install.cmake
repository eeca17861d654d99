# What `cmake --install` puts in place.

install(TARGETS obrinda LIBRARY)
install(DIRECTORY include/obrinda TYPE INCLUDE)
