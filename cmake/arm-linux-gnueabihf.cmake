# Toolchain for 32-bit ARM panels, with Debian's cross compiler.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
# Without -L: that would mix the cross compiler's C library with the installed armhf one.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
