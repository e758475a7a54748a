# The hardening that Debian builds its own packages with: position-independent
# executables, stack protector, fortified libc calls, full RELRO with
# immediate binding.

include(CheckPIESupported)

# Applies the hardening to every target defined after the call in the calling
# directory and below it.
function(relay_demo_enable_hardening)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON PARENT_SCOPE)
  add_compile_options(-fstack-protector-strong)
  # Fortification needs optimisation, and the sanitizers do not support it:
  # with both, AddressSanitizer misses errors or reports false ones.
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  endif()
  add_link_options(LINKER:-z,relro,-z,now)
endfunction()
