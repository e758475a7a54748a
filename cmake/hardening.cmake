# The hardening that Debian builds its own packages with: position-independent
# executables, stack protector, stack clash protection, fortified libc calls,
# full RELRO with immediate binding, and where the architecture has it
# control-flow protection (x86: -fcf-protection) or branch protection
# (arm64: -mbranch-protection=standard), as Debian 13's dpkg-buildflags
# gives them.

include(CheckPIESupported)
include(CheckCXXCompilerFlag)

# Applies the hardening to every target defined after the call in the calling
# directory and below it.
function(relay_demo_enable_hardening)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON PARENT_SCOPE)
  add_compile_options(-fstack-protector-strong)
  foreach(flag -fstack-clash-protection -fcf-protection -mbranch-protection=standard)
    # One result variable for each flag: check_cxx_compiler_flag caches it.
    string(MAKE_C_IDENTIFIER "relay_demo_has${flag}" supported)
    check_cxx_compiler_flag(${flag} ${supported})
    if(${supported})
      add_compile_options(${flag})
    endif()
  endforeach()
  # Fortification needs optimisation, and the sanitizers do not support it:
  # with both, AddressSanitizer misses errors or reports false ones.
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  endif()
  add_link_options(LINKER:-z,relro,-z,now)
endfunction()
