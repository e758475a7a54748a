# Finds a system wiringPi (wiringPi.h and libwiringPi.so or .so.3); honours
# CMAKE_PREFIX_PATH. Defines WiringPi_FOUND and the target WiringPi::WiringPi.

find_path(WiringPi_INCLUDE_DIR wiringPi.h)
# A wiringPi built by its Debian packaging may bring only the versioned name.
find_library(WiringPi_LIBRARY NAMES wiringPi libwiringPi.so.3)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(WiringPi REQUIRED_VARS WiringPi_LIBRARY WiringPi_INCLUDE_DIR)

if(WiringPi_FOUND AND NOT TARGET WiringPi::WiringPi)
  add_library(WiringPi::WiringPi SHARED IMPORTED)
  set_target_properties(WiringPi::WiringPi PROPERTIES
    IMPORTED_LOCATION "${WiringPi_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${WiringPi_INCLUDE_DIR}")
endif()
mark_as_advanced(WiringPi_INCLUDE_DIR WiringPi_LIBRARY)
