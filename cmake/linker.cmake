# The linker: LLVM's lld where the compiler can use it, as it links the hub's tests (large, with debug
# information) in about half the time of the default one; the default otherwise. QM_LINKER names another
# (what -fuse-ld takes) or, empty, keeps the compiler's own.
set(QM_LINKER "lld" CACHE STRING "The linker -fuse-ld names (empty: the compiler's default)")
if(QM_LINKER AND NOT EMSCRIPTEN)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=${QM_LINKER}" QM_HAVE_LINKER_${QM_LINKER})
  if(QM_HAVE_LINKER_${QM_LINKER})
    add_link_options(-fuse-ld=${QM_LINKER})
  else()
    message(STATUS "The linker ${QM_LINKER} is not usable here: linking with the compiler's default")
  endif()
endif()
