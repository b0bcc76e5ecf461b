# Project-wide compile settings and the helpers every folder uses.

set(PICTOR_WARNINGS -Wall -Wextra -Wshadow -Wvla -Wno-unused-parameter)
if(PICTOR_WERROR)
  list(APPEND PICTOR_WARNINGS -Werror)
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${PICTOR_WARNINGS}>")

if(PICTOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(PICTOR_TSAN)
  if(PICTOR_SANITIZE OR PICTOR_FUZZ)
    message(FATAL_ERROR "PICTOR_TSAN cannot be combined with the address sanitizer builds")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(PICTOR_FUZZ)
  # Every library is instrumented for coverage; only fuzz targets link the driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
# The hardening Debian builds its packages with by default: checked string
# and memory calls, stack protection, and a read-only relocation table.
# Symbols stay bound lazily: binding every one of the toolkit's at start
# would delay the first window.
option(PICTOR_HARDENING "Build with Debian's hardening flags" OFF)
if(PICTOR_HARDENING)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection)
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro)
endif()

# Mutated files rarely keep a valid CRC or Adler-32, so a fuzz build skips
# those checks to let the search reach the chunk and pixel code. Only a fuzz
# build can ask for it; the programs always verify.
include(CMakeDependentOption)
cmake_dependent_option(PICTOR_FUZZ_NO_CHECKSUMS "Fuzz build: skip CRC and Adler-32 checks" ON
  "PICTOR_FUZZ" OFF)
if(PICTOR_FUZZ_NO_CHECKSUMS)
  add_compile_definitions(PICTOR_FUZZ_NO_CHECKSUMS=1)
endif()

# Where the shared conformance corpus lives; tests skip when it is absent.
set(PICTOR_CORPUS_DIR "${PROJECT_SOURCE_DIR}/../shared/corpus" CACHE PATH "Conformance corpus")

# pictor_add_test(NAME SOURCES ... LIBS ...): one GoogleTest binary, its
# cases registered with CTest.
function(pictor_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    PICTOR_CORPUS_DIR="${PICTOR_CORPUS_DIR}"
    PICTOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# pictor_add_fuzzer(NAME SOURCES ... LIBS ... SEEDS dir... ALLOC_LIMIT_MB n
# [DICT file] [WORK_MB m] [MAX_LEN_KB k]): a libFuzzer target under PICTOR_FUZZ; otherwise a replay
# program that runs the seeds once (also a CTest case, so the normal and
# sanitizer builds replay them). The target sets PICTOR_FUZZ_ALLOC_LIMIT (n MiB)
# as its allocation limit; .ci/run derives the fuzzer's memory limit from it,
# plus WORK_MB for working memory a decoder takes beyond its pixels; MAX_LEN_KB
# bounds the inputs it makes (and keeps in memory) where its seeds are large.
function(pictor_add_fuzzer name)
  cmake_parse_arguments(F "" "ALLOC_LIMIT_MB;DICT;WORK_MB;MAX_LEN_KB" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(NOT F_ALLOC_LIMIT_MB)
    message(FATAL_ERROR "pictor_add_fuzzer(${name}): ALLOC_LIMIT_MB is required")
  endif()
  add_executable(fuzz_${name} ${F_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
  target_compile_definitions(fuzz_${name} PRIVATE
    "PICTOR_FUZZ_ALLOC_LIMIT=(std::size_t(${F_ALLOC_LIMIT_MB}) << 20)")
  if(PICTOR_FUZZ)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(PICTOR_TESTS)
      add_test(NAME fuzz_replay_${name} COMMAND fuzz_${name} ${F_SEEDS})
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY PICTOR_FUZZERS "${name}")
  # The seed list for .ci/run: one directory per line.
  string(REPLACE ";" "\n" seeds "${F_SEEDS}")
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-seeds/${name}.txt "${seeds}\n")
  # Settings for .ci/run, one "key value" per line.
  set(settings "alloc_limit_mb ${F_ALLOC_LIMIT_MB}\n")
  if(F_DICT)
    string(APPEND settings "dict ${F_DICT}\n")
  endif()
  if(F_WORK_MB)
    string(APPEND settings "work_mb ${F_WORK_MB}\n")
  endif()
  if(F_MAX_LEN_KB)
    string(APPEND settings "max_len_kb ${F_MAX_LEN_KB}\n")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-seeds/${name}.settings "${settings}")
endfunction()
