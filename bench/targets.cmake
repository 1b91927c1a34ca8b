# Benchmarks: every bench/<name>.cpp is a Google Benchmark program bench_<name>
# (`make bench` builds them in Release and runs them all).
if(CORVANE_BENCH)
  find_package(benchmark REQUIRED)
  file(GLOB corvane_bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
  # A program's main is CORVANE_BENCH_MAIN() of bench/ratio.h; one without
  # it gets Google Benchmark's own.
  set(corvane_bench_libs benchmark::benchmark benchmark::benchmark_main)
  foreach(corvane_bench_lib corvane_app_lib corvane_hii corvane_host corvane_core)
    if(TARGET ${corvane_bench_lib})
      list(APPEND corvane_bench_libs ${corvane_bench_lib})
    endif()
  endforeach()
  foreach(corvane_bench_source ${corvane_bench_sources})
    get_filename_component(corvane_bench_name ${corvane_bench_source} NAME_WE)
    add_executable(bench_${corvane_bench_name} ${corvane_bench_source})
    target_include_directories(bench_${corvane_bench_name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(bench_${corvane_bench_name} PRIVATE -Wall -Wextra)
    target_link_libraries(bench_${corvane_bench_name} PRIVATE ${corvane_bench_libs})
  endforeach()
  # The dump benchmark runs the command in-process and as the built program.
  if(TARGET bench_dump)
    target_link_libraries(bench_dump PRIVATE corvane_app_lib PkgConfig::YAML)
    target_compile_definitions(bench_dump PRIVATE CORVANE_BINARY="$<TARGET_FILE:corvane>")
    add_dependencies(bench_dump corvane)
  endif()
endif()
