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
  # The build tree's RUNPATH, which the install then replaces, is relative
  # too: an absolute one would put the build's path into the linked program,
  # and so into its build ID, and two builds from other folders would differ.
  set_target_properties(relay-demo PROPERTIES INSTALL_RPATH "$ORIGIN/../${private_libdir}"
    BUILD_RPATH_USE_ORIGIN ON)
  install(TARGETS relay-demo-gpio LIBRARY DESTINATION ${private_libdir} NAMELINK_SKIP)
endif()

# What switches the relays off before and after the program, for its
# systemd unit (debian/relay-demo.service): gpiod's gpioset, through the
# tools of the libgpiod the program is built against
# (cmake/relays-off-libgpiod1.sh or -libgpiod2.sh), on the relays' lines by
# name. A relay is off at a high level.
if(gpio_choice STREQUAL "gpiod")
  # The lines are read from where the program has them: its wiringPi pins,
  # relays 1 to 4 (src/main.cpp's relay_pins), and the GPIO layer's BCM
  # GPIO of each pin (gpio/gpiod.cpp's bcm_gpio_of_pin), whose lines every
  # Pi's device tree names GPIO<n>.
  file(READ src/main.cpp main_source)
  file(READ gpio/gpiod.cpp gpiod_source)
  string(REGEX MATCH "relay_pins = {([0-9, ]+)}" relay_pins_found "${main_source}")
  string(REPLACE "," ";" relay_pins "${CMAKE_MATCH_1}")
  string(REGEX MATCH "bcm_gpio_of_pin = {([-0-9, \n]+)}" bcm_gpio_found "${gpiod_source}")
  string(REGEX REPLACE "[ \n]" "" bcm_gpio_of_pin "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" bcm_gpio_of_pin "${bcm_gpio_of_pin}")
  if(NOT relay_pins_found OR NOT bcm_gpio_found)
    message(FATAL_ERROR "relays-off: no relay_pins = {...} in src/main.cpp or no "
      "bcm_gpio_of_pin = {...} in gpio/gpiod.cpp, which give it the relays' lines")
  endif()
  set(relay_lines "")
  foreach(pin IN LISTS relay_pins)
    string(STRIP "${pin}" pin)
    list(GET bcm_gpio_of_pin ${pin} bcm_gpio)
    string(APPEND relay_lines " GPIO${bcm_gpio}")
  endforeach()
  string(STRIP "${relay_lines}" relay_lines)
  if(LIBGPIOD_VERSION VERSION_LESS 2)
    file(READ cmake/relays-off-libgpiod1.sh line_tools)
  else()
    file(READ cmake/relays-off-libgpiod2.sh line_tools)
  endif()
  # The tools' file as it is, but for its shellcheck directive, which
  # would stand after the helper's first command.
  string(REPLACE "# shellcheck shell=sh\n" "" line_tools "${line_tools}")
  string(STRIP "${line_tools}" line_tools)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS src/main.cpp gpio/gpiod.cpp
    cmake/relays-off-libgpiod1.sh cmake/relays-off-libgpiod2.sh)
  configure_file(cmake/relays-off.in relays-off @ONLY)
  install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/relays-off DESTINATION ${private_libdir})
  # What tells the header's chip for the udev rule that names it
  # (debian/relay-demo.relay-demo-systemd.udev).
  install(PROGRAMS cmake/header-chip DESTINATION ${private_libdir})
endif()
