# The `corvane` command: its logic in corvane_app_lib (so tests can call it),
# the program build/corvane.
file(GLOB corvane_app_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(REMOVE_ITEM corvane_app_sources ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
add_library(corvane_app_lib STATIC ${corvane_app_sources})
# The command line is read with CLI11 (Debian libcli11-dev, header only); the dump is
# written with libyaml's emitter (libyaml-dev) and RapidJSON's writer (rapidjson-dev).
find_package(CLI11 CONFIG REQUIRED)
find_package(RapidJSON CONFIG REQUIRED QUIET)
find_package(PkgConfig REQUIRED)
pkg_check_modules(YAML REQUIRED IMPORTED_TARGET yaml-0.1)
target_include_directories(corvane_app_lib SYSTEM PRIVATE ${RAPIDJSON_INCLUDE_DIRS})
# RapidJSON's writer scans strings for escapes 16 bytes at a time with SSE2.
# Every program that instantiates the writer itself (bench_dump) sets the same.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  set(corvane_rapidjson_simd RAPIDJSON_SSE2)
  target_compile_definitions(corvane_app_lib PRIVATE ${corvane_rapidjson_simd})
endif()
target_include_directories(corvane_app_lib PUBLIC ${CMAKE_SOURCE_DIR})
# GCC 12 at -O3 reports false -Wrestrict alarms inside std::string code.
target_compile_options(corvane_app_lib PRIVATE -Wall -Wextra -Werror $<$<CXX_COMPILER_ID:GNU>:-Wno-error=restrict>)
target_link_libraries(corvane_app_lib PRIVATE CLI11::CLI11 PkgConfig::YAML)
target_link_libraries(corvane_app_lib PUBLIC corvane_samples corvane_display corvane_host corvane_hii
                      corvane_core)

add_executable(corvane ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(corvane PRIVATE corvane_app_lib)
set_target_properties(corvane PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

foreach(corvane_app_user test_app)
  if(TARGET ${corvane_app_user})
    target_link_libraries(${corvane_app_user} PRIVATE corvane_app_lib)
  endif()
endforeach()

# The command's tests read the dump back with libyaml's parser.
if(TARGET test_app)
  target_link_libraries(test_app PRIVATE PkgConfig::YAML)
endif()

# The command's tests read their scripts and golden transcripts from the source tree.
if(TARGET test_app)
  target_compile_definitions(test_app PRIVATE CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
if(TARGET test_app)
  target_compile_definitions(test_app PRIVATE CORVANE_BINARY="$<TARGET_FILE:corvane>")
  add_dependencies(test_app corvane)
endif()
