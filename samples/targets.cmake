# The built-in sample platform: form sets made with hii/, drivers over the
# hosted firmware's services.
file(GLOB corvane_samples_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(corvane_samples STATIC ${corvane_samples_sources})
target_include_directories(corvane_samples PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(corvane_samples PRIVATE -Wall -Wextra -Werror)
target_link_libraries(corvane_samples PUBLIC corvane_hii corvane_core)

foreach(corvane_samples_user test_samples test_app)
  if(TARGET ${corvane_samples_user})
    target_link_libraries(${corvane_samples_user} PRIVATE corvane_samples)
  endif()
endforeach()
