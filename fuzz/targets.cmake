# Fuzz targets: every fuzz/<name>.cpp defines LLVMFuzzerTestOneInput.
#
# replay_<name>, in every build: our own main (replay_main.cpp) runs the target
#   on each file of fuzz/corpus/<name>/, registered with ctest so the plain and
#   the sanitizer builds replay the committed corpora. A target needs a corpus
#   directory with at least one seed.
# fuzz_<name>, with CORVANE_FUZZ (clang): the libFuzzer program that
#   tools/run-fuzz.sh runs.
file(GLOB corvane_fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(REMOVE_ITEM corvane_fuzz_sources ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)

set(corvane_fuzz_libs "")
foreach(corvane_fuzz_lib corvane_display corvane_hii corvane_host corvane_core)
  if(TARGET ${corvane_fuzz_lib})
    list(APPEND corvane_fuzz_libs ${corvane_fuzz_lib})
  endif()
endforeach()

if(CORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "CORVANE_FUZZ needs clang (libFuzzer); configure with CMAKE_CXX_COMPILER=clang++")
  endif()
  # The code under test must carry coverage and the sanitizers too, not only
  # the fuzz programs: these flags reach every target of this directory, the
  # libraries included, since they are read when the build is generated.
  set(corvane_fuzz_flags "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -fsanitize-ignorelist=${CMAKE_CURRENT_LIST_DIR}/ignorelist.txt")
  string(APPEND CMAKE_C_FLAGS " ${corvane_fuzz_flags}")
  string(APPEND CMAKE_CXX_FLAGS " ${corvane_fuzz_flags}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -fsanitize=address,undefined")
endif()

foreach(corvane_fuzz_source ${corvane_fuzz_sources})
  get_filename_component(corvane_fuzz_name ${corvane_fuzz_source} NAME_WE)

  add_executable(replay_${corvane_fuzz_name} ${corvane_fuzz_source} ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
  target_include_directories(replay_${corvane_fuzz_name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(replay_${corvane_fuzz_name} PRIVATE -Wall -Wextra)
  target_link_libraries(replay_${corvane_fuzz_name} PRIVATE ${corvane_fuzz_libs})
  # The dump target drives the command's own code and reads its output back.
  if(corvane_fuzz_name STREQUAL "dump")
    target_link_libraries(replay_dump PRIVATE corvane_app_lib PkgConfig::YAML)
    target_include_directories(replay_dump SYSTEM PRIVATE ${RAPIDJSON_INCLUDE_DIRS})
  endif()
  add_test(NAME replay_${corvane_fuzz_name}
           COMMAND replay_${corvane_fuzz_name} ${CMAKE_CURRENT_LIST_DIR}/corpus/${corvane_fuzz_name})
  set_tests_properties(replay_${corvane_fuzz_name} PROPERTIES TIMEOUT 300)

  if(CORVANE_FUZZ)
    add_executable(fuzz_${corvane_fuzz_name} ${corvane_fuzz_source})
    target_include_directories(fuzz_${corvane_fuzz_name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(fuzz_${corvane_fuzz_name} PRIVATE -Wall -Wextra -fsanitize=fuzzer)
    target_link_options(fuzz_${corvane_fuzz_name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${corvane_fuzz_name} PRIVATE ${corvane_fuzz_libs})
    if(corvane_fuzz_name STREQUAL "dump")
      target_link_libraries(fuzz_dump PRIVATE corvane_app_lib PkgConfig::YAML)
      target_include_directories(fuzz_dump SYSTEM PRIVATE ${RAPIDJSON_INCLUDE_DIRS})
    endif()
  endif()
endforeach()
