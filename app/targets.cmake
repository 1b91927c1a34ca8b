# The `corvane` command: its logic in corvane_app_lib (so tests can call it),
# the program build/corvane.
file(GLOB corvane_app_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(REMOVE_ITEM corvane_app_sources ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
add_library(corvane_app_lib STATIC ${corvane_app_sources})
# The command line is read with CLI11 (Debian libcli11-dev, header only).
find_package(CLI11 CONFIG REQUIRED)
target_include_directories(corvane_app_lib PUBLIC ${CMAKE_SOURCE_DIR})
# GCC 12 at -O3 reports false -Wrestrict alarms inside std::string code.
target_compile_options(corvane_app_lib PRIVATE -Wall -Wextra -Werror $<$<CXX_COMPILER_ID:GNU>:-Wno-error=restrict>)
target_link_libraries(corvane_app_lib PRIVATE CLI11::CLI11)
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

# The command's tests read their scripts and golden transcripts from the source tree.
if(TARGET test_app)
  target_compile_definitions(test_app PRIVATE CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
if(TARGET test_app)
  target_compile_definitions(test_app PRIVATE CORVANE_BINARY="$<TARGET_FILE:corvane>")
  add_dependencies(test_app corvane)
endif()
