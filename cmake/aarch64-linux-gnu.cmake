# Cross build for 64-bit Raspberry Pi OS (arm64) with Debian's
# aarch64-linux-gnu toolchain and multiarch arm64 libraries.
# On the Pi itself no toolchain file is needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# pkg-config must see the arm64 libraries, not the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")

# Without binfmt_misc the arm64 test programs run through user-mode emulation.
find_program(RELAY_DEMO_QEMU_AARCH64 qemu-aarch64)
if(RELAY_DEMO_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RELAY_DEMO_QEMU_AARCH64})
endif()
