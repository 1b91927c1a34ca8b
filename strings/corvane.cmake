# The browser's string packages, generated from the readable table at build
# time and compiled into the core.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(CORVANE_BROWSER_STRINGS ${CMAKE_BINARY_DIR}/generated/browser_strings.cpp)
add_custom_command(
  OUTPUT ${CORVANE_BROWSER_STRINGS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/strings/gen_strings.py
          ${CMAKE_SOURCE_DIR}/strings/browser_strings.tsv ${CORVANE_BROWSER_STRINGS}
  DEPENDS ${CMAKE_SOURCE_DIR}/strings/gen_strings.py ${CMAKE_SOURCE_DIR}/strings/browser_strings.tsv
  COMMENT "Generating the browser's string packages"
  VERBATIM)
target_sources(corvane_core PRIVATE ${CORVANE_BROWSER_STRINGS})
