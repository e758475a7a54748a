# What `cmake --install` (and so the Debian package build) installs.
#
# The project's own GPIO layer goes to a private folder that only relay-demo
# looks in (through its RUNPATH), so it never shadows or conflicts with a
# system wiringPi, which exports the same functions.

# It is lib/relay-demo, not in the multiarch folder that Debian's build makes
# CMAKE_INSTALL_LIBDIR: one architecture's package at a time holds it.
include(GNUInstallDirs)
set(private_libdir lib/relay-demo)

install(TARGETS relay-demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET relay-demo-gpio)
  set_target_properties(relay-demo PROPERTIES INSTALL_RPATH "$ORIGIN/../${private_libdir}")
  install(TARGETS relay-demo-gpio LIBRARY DESTINATION ${private_libdir} NAMELINK_SKIP)
endif()
