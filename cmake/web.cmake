# The web build (Debian's emscripten): zlib and libzip are built from Debian's own source packages, which
# scripts/setup unpacks into build/web-src; nothing is fetched here and none of emscripten's ports is used.
# nlohmann/json is header-only and comes from the host's package, seen through a folder of its own so that
# the host's other headers stay out of the wasm build.
set(QM_WEB_SOURCES "${QM_SOURCE_DIR}/build/web-src" CACHE PATH "Where scripts/setup unpacked zlib and libzip")
foreach(dep zlib libzip)
  if(NOT EXISTS ${QM_WEB_SOURCES}/${dep}/CMakeLists.txt)
    message(FATAL_ERROR "${QM_WEB_SOURCES}/${dep} is missing: run scripts/setup (it unpacks Debian's sources)")
  endif()
endforeach()

set(QM_WEB_PREFIX ${CMAKE_BINARY_DIR}/deps)
file(MAKE_DIRECTORY ${QM_WEB_PREFIX}/include ${QM_WEB_PREFIX}/lib)
# zlib's own CMake file wants Windows resources the Debian source leaves out: its C files are built directly.
set(zlib_dir ${QM_WEB_SOURCES}/zlib)
add_library(qm_web_zlib STATIC)
foreach(f adler32 compress crc32 deflate gzclose gzlib gzread gzwrite inflate infback inftrees inffast trees uncompr
          zutil)
  target_sources(qm_web_zlib PRIVATE ${zlib_dir}/${f}.c)
endforeach()
target_compile_options(qm_web_zlib PRIVATE -w -DHAVE_UNISTD_H -DHAVE_STDARG_H)
set_target_properties(qm_web_zlib PROPERTIES ARCHIVE_OUTPUT_DIRECTORY ${QM_WEB_PREFIX}/lib OUTPUT_NAME z)
file(COPY ${zlib_dir}/zlib.h DESTINATION ${QM_WEB_PREFIX}/include)
configure_file(${zlib_dir}/zconf.h.in ${QM_WEB_PREFIX}/include/zconf.h COPYONLY)
target_include_directories(qm_web_zlib SYSTEM PUBLIC ${QM_WEB_PREFIX}/include)
include(${CMAKE_CURRENT_LIST_DIR}/web_libzip.cmake)

set(web_json_dir ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${web_json_dir})
file(CREATE_LINK /usr/include/nlohmann ${web_json_dir}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${web_json_dir})

# Exceptions are part of the engine's error style; the compatibility folder fills what libc++ 13 lacks.
# No threads and no shared memory: a page that needs them must be served cross-origin isolated, and some
# engines offer no SharedArrayBuffer at all. The workers run in slices on the one thread (core/worker.h),
# the sim's under node as the page's.
add_compile_options(-fexceptions -Wno-deprecated-experimental-coroutine)
add_link_options(-fexceptions)
include_directories(BEFORE SYSTEM ${QM_SOURCE_DIR}/src/platform/web/compat)
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${QM_SOURCE_DIR}/src/platform/web/compat/web_compat.h>")
