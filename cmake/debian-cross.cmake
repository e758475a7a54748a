# What both cross builds for Raspberry Pi OS share, for Debian's cross
# toolchain `debian_triplet` and its multiarch libraries; included by the
# toolchain files, which set `debian_triplet`, `debian_architecture` (Debian's
# name, for the tests), CMAKE_SYSTEM_PROCESSOR and
# `qemu_user`, the user-mode emulator the test programs run under.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${debian_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${debian_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${debian_triplet})

# pkg-config must see the target's libraries, not the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${debian_triplet}/pkgconfig:/usr/share/pkgconfig")

# Without binfmt_misc the test programs run through user-mode emulation.
find_program(RELAY_DEMO_QEMU_USER ${qemu_user})
if(RELAY_DEMO_QEMU_USER)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RELAY_DEMO_QEMU_USER})
endif()
