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
# systemd unit (debian/relay-demo.service): gpiod's gpioset in the form of
# the libgpiod the program is built against, on the relays' lines by name.
# These are the lines of the program's wiringPi pins 25, 24, 23 and 22,
# relays 1 to 4; the emulated Pi's service runs prove them. A relay is off
# at a high level.
if(gpio_choice STREQUAL "gpiod")
  set(relay_lines "GPIO26 GPIO19 GPIO13 GPIO6")
  # On $chip, each libgpiod's tools: whether it has $line, switching it off,
  # and the consumer that has requested it, if any.
  if(LIBGPIOD_VERSION VERSION_LESS 2)
    # libgpiod 1.6's gpioinfo lists a chip's lines ('line  26: "GPIO26" ...',
    # a requested one with its consumer quoted after the name), and its
    # gpioset takes the offset.
    set(find_line [=[offset=$(gpioinfo "$chip" | sed -n "s/^[[:space:]]*line[[:space:]]*\([0-9]*\):[[:space:]]*\"$line\".*/\1/p") && [ -n "$offset" ]]=])
    set(set_line_off [=[gpioset "$chip" "$offset=1"]=])
    set(line_consumer [=[gpioinfo "$chip" | sed -n "s/^[[:space:]]*line[[:space:]]*[0-9]*:[[:space:]]*\"$line\"[[:space:]]*\"\([^\"]*\)\".*/\1/p"]=])
  else()
    # libgpiod 2's take the line's name; gpioset -t 0 sets it and returns
    # at once, and gpioinfo names a requested line's consumer.
    set(find_line [=[gpioinfo -c "$chip" "$line" >/dev/null 2>&1]=])
    set(set_line_off [=[gpioset -c "$chip" -t 0 "$line=1"]=])
    set(line_consumer [=[gpioinfo -c "$chip" "$line" | sed -n 's/.*consumer="\([^"]*\)".*/\1/p']=])
  endif()
  configure_file(cmake/relays-off.in relays-off @ONLY)
  install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/relays-off DESTINATION ${private_libdir})
endif()
