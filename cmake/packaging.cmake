# Installation and the Debian package.
#
# The project's own GPIO layer goes to a private folder that only relay-demo
# looks in (through its RUNPATH), so it never shadows or conflicts with a
# system wiringPi, which exports the same functions.

include(GNUInstallDirs)
set(private_libdir ${CMAKE_INSTALL_LIBDIR}/relay-demo)

install(TARGETS relay-demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET relay-demo-gpio)
  set_target_properties(relay-demo PROPERTIES INSTALL_RPATH "$ORIGIN/../${private_libdir}")
  install(TARGETS relay-demo-gpio LIBRARY DESTINATION ${private_libdir} NAMELINK_SKIP)
endif()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian wants the changelog and the manual page compressed, without a time stamp.
foreach(file changelog relay-demo.1)
  execute_process(COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/${file}
    OUTPUT_FILE ${PROJECT_BINARY_DIR}/${file}.gz COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# Packages for one Debian suite carry its suffix the way Debian's backports do
# (1.0.0-1~deb12), in the version and so in the file name. A version with a
# Debian revision is not a native package's: Debian names its changelog
# changelog.Debian.
set(CPACK_DEBIAN_PACKAGE_RELEASE "" CACHE STRING
  "Debian revision of the package, e.g. 1~deb12 (empty: the version is the project's alone)")
set(installed_changelog changelog.gz)
if(CPACK_DEBIAN_PACKAGE_RELEASE)
  set(installed_changelog changelog.Debian.gz)
endif()
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
  RENAME ${installed_changelog})
install(FILES ${PROJECT_BINARY_DIR}/relay-demo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Debian names ARM hard-float and the PC architectures its own way.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(deb_architecture armhf)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(deb_architecture arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(deb_architecture amd64)
else()
  set(deb_architecture ${CMAKE_SYSTEM_PROCESSOR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME relay-demo)
set(CPACK_PACKAGE_CONTACT "The relay-demo developers <relay-demo@users.noreply.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "demonstrates a four-channel relay board on a Raspberry Pi")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "relay-demo switches the four relays of a relay board on the GPIO header\n"
  "on for one second each, channel 1 to 4, for as long as it runs, and\n"
  "writes a line before every switch. Without a GPIO header it shows a\n"
  "simulated board on standard error.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_architecture})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# The dependencies come from the binaries; without dpkg-shlibdeps cpack would
# make a package that depends on nothing. A plain build does not need it, so
# cpack checks for it, not the configure step.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/gpio)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/CPackChecks.cmake CONTENT [[
if(CPACK_GENERATOR STREQUAL "DEB")
  # As cpack's own search does, take only a program that can be run.
  if(POLICY CMP0109)
    cmake_policy(SET CMP0109 NEW)
  endif()
  find_program(dpkg_shlibdeps dpkg-shlibdeps)
  if(NOT dpkg_shlibdeps)
    message(FATAL_ERROR "dpkg-shlibdeps not found: it works out the package's dependencies "
      "from its binaries. Install dpkg-dev (apt-get install dpkg-dev) and run cpack again.")
  endif()
endif()
]])
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackChecks.cmake)

# dpkg-shlibdeps names the package of each library dpkg knows; for a library
# no installed package holds, the dependency has to be named here, once.
if(LIBGPIOD_VERSION VERSION_GREATER_EQUAL 2 AND LIBGPIOD_LIBRARY_DIRS)
  # libgpiod 2 from a private prefix (Debian 12 has it only in backports); a
  # cross build's pkg-config names the system's own folder, which dpkg knows.
  execute_process(COMMAND dpkg-query --search ${LIBGPIOD_LIBRARY_DIRS}/libgpiod.so
    RESULT_VARIABLE libgpiod_unknown_to_dpkg OUTPUT_QUIET ERROR_QUIET)
  if(libgpiod_unknown_to_dpkg)
    list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${LIBGPIOD_LIBRARY_DIRS})
    list(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS "libgpiod3 (>= ${LIBGPIOD_VERSION})")
  endif()
endif()
if(gpio_choice STREQUAL "wiringpi")
  # A wiringPi installed by hand is no package's; the package to depend on is
  # wiringPi's community package, wiringpi.
  list(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS wiringpi)
endif()
set(CPACK_STRIP_FILES ON)
include(CPack)
