# The scripted display engine (headless, over the standard library). The
# terminal engine's display/terminal*.cpp, in the core's dialect, are kept
# out of it: display/terminal_engine.cmake builds them.
file(GLOB corvane_display_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(FILTER corvane_display_sources EXCLUDE REGEX "/terminal[^/]*\\.cpp$")
add_library(corvane_display STATIC ${corvane_display_sources})
target_include_directories(corvane_display PUBLIC ${CMAKE_SOURCE_DIR})
# GCC 12 at -O3 reports false -Wrestrict alarms inside std::string code.
target_compile_options(corvane_display PRIVATE -Wall -Wextra -Werror $<$<CXX_COMPILER_ID:GNU>:-Wno-error=restrict>)
target_link_libraries(corvane_display PUBLIC corvane_core)

# The test programs are made before the folders' targets exist, so the
# tests that drive this engine are linked with it here.
foreach(corvane_display_user test_display test_app test_samples test_scale)
  if(TARGET ${corvane_display_user})
    target_link_libraries(${corvane_display_user} PRIVATE corvane_display)
  endif()
endforeach()
