# The C interface of the hosted firmware, exercised from a plain C program.
if(TARGET corvane_host)
  add_executable(test_c_api ${CMAKE_SOURCE_DIR}/tests/c_api/host_api.c)
  set_target_properties(test_c_api PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON
                                              LINKER_LANGUAGE CXX)
  target_compile_options(test_c_api PRIVATE -Wall -Wextra -Werror)
  target_link_libraries(test_c_api PRIVATE corvane_host corvane_core)
  add_test(NAME c_api.host_api COMMAND test_c_api)
  add_executable(test_c_api_vendor ${CMAKE_SOURCE_DIR}/tests/c_api/vendor_pages.c)
  set_target_properties(test_c_api_vendor PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON
                                                     LINKER_LANGUAGE CXX)
  target_compile_options(test_c_api_vendor PRIVATE -Wall -Wextra -Werror)
  target_link_libraries(test_c_api_vendor PRIVATE corvane_host corvane_core)
  add_test(NAME c_api.vendor_pages COMMAND test_c_api_vendor)
endif()
