# Reading firmware files (volumes, sections, variable stores): the library
# corvane_image, every image/*.cpp. Hosted code over the standard library.
file(GLOB corvane_image_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(corvane_image STATIC ${corvane_image_sources})
target_include_directories(corvane_image PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(corvane_image PRIVATE -Wall -Wextra -Werror)
target_link_libraries(corvane_image PUBLIC corvane_core LibLZMA::LibLZMA)

# The targets that read images are made before this file is read (tests,
# the command, the fuzz replays), so the library joins them from here.
foreach(corvane_image_user test_image test_app bench_image)
  if(TARGET ${corvane_image_user})
    target_link_libraries(${corvane_image_user} PRIVATE corvane_image)
  endif()
endforeach()
if(TARGET corvane_app_lib)
  target_link_libraries(corvane_app_lib PUBLIC corvane_image)
endif()
file(GLOB corvane_image_fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
foreach(corvane_image_fuzz ${corvane_image_fuzz_sources})
  get_filename_component(corvane_image_fuzz_name ${corvane_image_fuzz} NAME_WE)
  foreach(corvane_image_user replay_${corvane_image_fuzz_name} fuzz_${corvane_image_fuzz_name})
    if(TARGET ${corvane_image_user})
      target_link_libraries(${corvane_image_user} PRIVATE corvane_image)
    endif()
  endforeach()
endforeach()
