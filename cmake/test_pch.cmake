# Precompiled headers for the tests. A test file spends about two of its five seconds of compiling in headers
# every test includes (the test framework, JSON, the standard library); they are parsed once for each set of
# compile flags instead of once per file. A donor library per flag set holds the precompiled header and each
# test target reuses it. A donor has only the flags that every test of its kind has (GCC takes a precompiled
# header into a compile that defines more macros, not fewer): the desktop's packages bring flags of their
# own (pkg-config's), so the tests that link the desktop have a donor of their own. A header that cannot
# be used fails the build (-Winvalid-pch, an error with warnings as errors) rather than slowing it silently.
option(QM_PCH "Precompile the headers that every test includes" ON)
set(QM_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp> <algorithm> <chrono> <filesystem>
    <functional> <map> <memory> <optional> <string> <string_view> <thread> <vector>)

# Test targets compiled without it: under a precompiled header GCC 12 no longer treats its own string
# headers as system headers for -Warray-bounds, and reports its known false positive in std::string's
# operator+ (basic_string.h's move into char_traits.h's copy) in these targets' files. They compile their
# headers in full, where GCC keeps the warning quiet in its own headers and live in ours.
set(QM_TEST_PCH_SKIP qm_tests_data_lock qm_tests_hosting qm_tests_push_channel qm_tests_push_notification
    qm_tests_push_relay qm_tests_sim_cli)

function(qm_test_pch_donor kind)
  set(donor qm_test_pch_${kind})
  if(TARGET ${donor})
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/qm_test_pch_${kind}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// The precompiled test headers' own compile.\n")
  endif()
  add_library(${donor} OBJECT ${source})
  target_link_libraries(${donor} PRIVATE ${ARGN} GTest::gtest GTest::gmock)
  target_compile_definitions(${donor} PRIVATE QM_SOURCE_DIR="${QM_SOURCE_DIR}")
  target_compile_options(${donor} PRIVATE -pthread)
  target_precompile_headers(${donor} PRIVATE ${QM_TEST_PCH_HEADERS})
  if(CMAKE_POSITION_INDEPENDENT_CODE)
    # The tests are executables, compiled -fPIE under the hardening flags; a library is compiled -fPIC, and a
    # precompiled header made with one is refused by a compile with the other.
    set_target_properties(${donor} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${donor} PRIVATE -fPIE)
  endif()
endfunction()

# qm_test_pch(TARGET DESKTOP?): TARGET's C++ files start from the donor's precompiled headers (the desktop
# donor's when DESKTOP is true).
function(qm_test_pch target desktop)
  if(NOT QM_PCH OR target IN_LIST QM_TEST_PCH_SKIP)
    return()
  endif()
  # Most tests have -pthread from cairo's flags; all of them get it, so that one header serves them all.
  target_compile_options(${target} PRIVATE -pthread)
  if(desktop)
    qm_test_pch_donor(desktop nlohmann_json::nlohmann_json PkgConfig::DESKTOP)
    target_precompile_headers(${target} REUSE_FROM qm_test_pch_desktop)
  else()
    qm_test_pch_donor(plain nlohmann_json::nlohmann_json)
    target_precompile_headers(${target} REUSE_FROM qm_test_pch_plain)
  endif()
endfunction()
