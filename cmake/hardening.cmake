# The hardening flags Debian builds its packages with (those dpkg-buildflags gives with hardening=+all),
# for every native target, so that the executables the packages install carry them whether or not the build
# went through a Debian build driver. A sanitizer build instruments the same faults its own way (and
# _FORTIFY_SOURCE's checked calls would hide them from it), a debug build has no optimisation for
# _FORTIFY_SOURCE to work with, and the web build's toolchain has none of these: the option is off there by
# default, and forcing it on still leaves _FORTIFY_SOURCE to optimised builds without sanitizers.
set(qm_harden_default OFF)
if(NOT EMSCRIPTEN AND NOT QM_SANITIZE AND NOT QM_TSAN AND NOT QM_FUZZ
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(qm_harden_default ON)
endif()
option(QM_HARDEN "Build with the hardening flags (fortify, stack protector, PIE, full RELRO)" ${qm_harden_default})

if(QM_HARDEN AND NOT EMSCRIPTEN)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
    add_compile_options(-fcf-protection)
  endif()
  # A compiler or build driver that already sets it would clash with a second definition.
  if(NOT QM_SANITIZE AND NOT QM_TSAN AND NOT QM_FUZZ)
    set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
    add_compile_options("$<${optimised}:-U_FORTIFY_SOURCE>" "$<${optimised}:-D_FORTIFY_SOURCE=2>")
  endif()
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
