# Cross build for 32-bit Raspberry Pi OS (armhf) with Debian's
# arm-linux-gnueabihf toolchain and multiarch armhf libraries.
# On the Pi itself no toolchain file is needed.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(debian_triplet arm-linux-gnueabihf)
set(debian_architecture armhf)
set(qemu_user qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
