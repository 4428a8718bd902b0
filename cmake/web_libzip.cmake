# libzip for the web build, from Debian's source as scripts/setup unpacked it, built directly as zlib is:
# libzip's own CMake run spends a minute and a half asking emcc one question at a time (functions, headers,
# type sizes), and the answers are those of emscripten's libc, the same on every machine. They are written
# here instead: the two configuration headers libzip's sources include, and the error texts it generates
# from zip.h. Left out: the other platforms' files and the codecs and ciphers the hub does not use (bzip2,
# xz, zstd, the crypto back ends and WinZip AES), as the native build's package leaves them out too.
set(libzip_dir ${QM_WEB_SOURCES}/libzip)
set(libzip_gen ${CMAKE_BINARY_DIR}/libzip-gen)
file(MAKE_DIRECTORY ${libzip_gen})

file(READ ${libzip_dir}/lib/zip.h libzip_header)
file(READ ${libzip_dir}/CMakeLists.txt libzip_cmake)
string(REGEX MATCH "VERSION ([0-9]+)\\.([0-9]+)\\.([0-9]+)" libzip_version "${libzip_cmake}")
set(libzip_major ${CMAKE_MATCH_1})
set(libzip_minor ${CMAKE_MATCH_2})
set(libzip_micro ${CMAKE_MATCH_3})
if(NOT libzip_version)
  message(FATAL_ERROR "${libzip_dir}/CMakeLists.txt names no version")
endif()

file(WRITE ${libzip_gen}/zipconf.h.new "#ifndef _HAD_ZIPCONF_H
#define _HAD_ZIPCONF_H
#define LIBZIP_VERSION \"${libzip_major}.${libzip_minor}.${libzip_micro}\"
#define LIBZIP_VERSION_MAJOR ${libzip_major}
#define LIBZIP_VERSION_MINOR ${libzip_minor}
#define LIBZIP_VERSION_MICRO ${libzip_micro}
#define ZIP_STATIC
#include <inttypes.h>
typedef int8_t zip_int8_t;
typedef uint8_t zip_uint8_t;
typedef int16_t zip_int16_t;
typedef uint16_t zip_uint16_t;
typedef int32_t zip_int32_t;
typedef uint32_t zip_uint32_t;
typedef int64_t zip_int64_t;
typedef uint64_t zip_uint64_t;
#define ZIP_INT8_MIN (-ZIP_INT8_MAX-1)
#define ZIP_INT8_MAX 0x7f
#define ZIP_UINT8_MAX 0xff
#define ZIP_INT16_MIN (-ZIP_INT16_MAX-1)
#define ZIP_INT16_MAX 0x7fff
#define ZIP_UINT16_MAX 0xffff
#define ZIP_INT32_MIN (-ZIP_INT32_MAX-1L)
#define ZIP_INT32_MAX 0x7fffffffL
#define ZIP_UINT32_MAX 0xffffffffLU
#define ZIP_INT64_MIN (-ZIP_INT64_MAX-1LL)
#define ZIP_INT64_MAX 0x7fffffffffffffffLL
#define ZIP_UINT64_MAX 0xffffffffffffffffULL
#endif
")
# What emscripten's libc offers (wasm32: a 32-bit size_t, a 64-bit off_t).
file(WRITE ${libzip_gen}/config.h.new "#ifndef HAD_CONFIG_H
#define HAD_CONFIG_H
#ifndef _HAD_ZIPCONF_H
#include \"zipconf.h\"
#endif
#define HAVE_FILENO
#define HAVE_FSEEKO
#define HAVE_FTELLO
#define HAVE_LOCALTIME_R
#define HAVE_NULLABLE
#define HAVE_SNPRINTF
#define HAVE_STRCASECMP
#define HAVE_STRDUP
#define HAVE_STRTOLL
#define HAVE_STRTOULL
#define HAVE_STDBOOL_H
#define HAVE_STRINGS_H
#define HAVE_UNISTD_H
#define SIZEOF_OFF_T 8
#define SIZEOF_SIZE_T 4
#define PACKAGE \"libzip\"
#define VERSION \"${libzip_major}.${libzip_minor}.${libzip_micro}\"
#endif
")

# The error texts and kinds, in the order of zip.h's ZIP_ER_ codes: "#define ZIP_ER_OK 0 /* N No error */".
string(REGEX MATCHALL "#define ZIP_ER_[A-Z_]+ [0-9]+[ \t]+/\\*[^*]*\\*/" libzip_errors "${libzip_header}")
set(libzip_texts "")
set(libzip_kinds "")
foreach(line ${libzip_errors})
  string(REGEX MATCH "/\\* ([NSZ]) ([^*]*[^ *])[ ]*\\*/" _ "${line}")
  string(APPEND libzip_texts "    \"${CMAKE_MATCH_2}\",\n")
  string(APPEND libzip_kinds "    ${CMAKE_MATCH_1},\n")
endforeach()
file(WRITE ${libzip_gen}/zip_err_str.c.new "#include \"zipint.h\"

const char * const _zip_err_str[] = {
${libzip_texts}};

const int _zip_nerr_str = sizeof(_zip_err_str)/sizeof(_zip_err_str[0]);

#define N ZIP_ET_NONE
#define S ZIP_ET_SYS
#define Z ZIP_ET_ZLIB

const int _zip_err_type[] = {
${libzip_kinds}};
")
foreach(f zipconf.h config.h zip_err_str.c)  # rewritten only when changed, so a new configure rebuilds nothing
  file(COPY_FILE ${libzip_gen}/${f}.new ${libzip_gen}/${f} ONLY_IF_DIFFERENT)
endforeach()

file(GLOB libzip_sources ${libzip_dir}/lib/zip_*.c)
list(FILTER libzip_sources EXCLUDE REGEX
     "/zip_(algorithm_(bzip2|xz|zstd)|crypto_[a-z]+|random_(uwp|win32)|source_file_win32[a-z0-9_]*|source_winzip_aes_[a-z]+|winzip_aes)\\.c$")
add_library(qm_web_libzip STATIC ${libzip_sources} ${libzip_gen}/zip_err_str.c)
target_compile_options(qm_web_libzip PRIVATE -w)  # Debian's sources as they are: their warnings are not ours
target_include_directories(qm_web_libzip PRIVATE ${libzip_dir}/lib ${libzip_gen})
target_link_libraries(qm_web_libzip PUBLIC qm_web_zlib)
file(COPY ${libzip_dir}/lib/zip.h DESTINATION ${QM_WEB_PREFIX}/include)
file(COPY_FILE ${libzip_gen}/zipconf.h ${QM_WEB_PREFIX}/include/zipconf.h ONLY_IF_DIFFERENT)
target_include_directories(qm_web_libzip SYSTEM PUBLIC ${QM_WEB_PREFIX}/include)  # not our headers: their warnings are not ours
