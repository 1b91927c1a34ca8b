# The terminal display engine and the ncurses console under it.
#
# The console (host/console*.cpp) belongs to corvane_host, which therefore
# links the wide-character ncurses library. The engine itself is firmware-
# style code in the core's dialect, built as its own library.
set(CURSES_NEED_WIDE TRUE)
set(CURSES_NEED_NCURSES TRUE)
find_package(Curses REQUIRED)
if(TARGET corvane_host)
  target_include_directories(corvane_host PRIVATE ${CURSES_INCLUDE_DIRS})
  target_link_libraries(corvane_host PUBLIC ${CURSES_LIBRARIES})
endif()

file(GLOB TERMINAL_ENGINE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/display/terminal*.cpp)
if(TERMINAL_ENGINE_SOURCES)
  add_library(corvane_terminal STATIC ${TERMINAL_ENGINE_SOURCES})
  target_include_directories(corvane_terminal PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(corvane_terminal PRIVATE
    -Wall -Wextra -Werror -ffreestanding -fno-exceptions -fno-rtti -fno-strict-aliasing
    -fno-threadsafe-statics)
  target_link_libraries(corvane_terminal PUBLIC corvane_core)
  # The test programs are made before this file is read; the engine's
  # tests drive it over the sample platform.
  if(TARGET test_terminal)
    target_link_libraries(test_terminal PRIVATE corvane_terminal)
    if(TARGET corvane_samples)
      target_link_libraries(test_terminal PRIVATE corvane_samples)
    endif()
  endif()
endif()

# The `corvane` command chooses this engine when it runs on a terminal; the
# engine's tests also run the command on a pseudo-terminal.
if(TARGET corvane_terminal AND TARGET corvane_app_lib)
  target_link_libraries(corvane_app_lib PUBLIC corvane_terminal)
  if(TARGET test_terminal)
    target_link_libraries(test_terminal PRIVATE corvane_app_lib)
  endif()
endif()
