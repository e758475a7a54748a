# Cross build for 32-bit Raspberry Pi OS (armhf) with Debian's
# arm-linux-gnueabihf toolchain and multiarch armhf libraries.
# On the Pi itself no toolchain file is needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

# pkg-config must see the armhf libraries, not the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig")

# Without binfmt_misc the ARM test programs run through user-mode emulation.
find_program(RELAY_DEMO_QEMU_ARM qemu-arm)
if(RELAY_DEMO_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RELAY_DEMO_QEMU_ARM})
endif()
