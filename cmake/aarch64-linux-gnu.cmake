# Cross build for 64-bit Raspberry Pi OS (arm64) with Debian's
# aarch64-linux-gnu toolchain and multiarch arm64 libraries.
# On the Pi itself no toolchain file is needed.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(debian_triplet aarch64-linux-gnu)
set(debian_architecture arm64)
set(qemu_user qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
