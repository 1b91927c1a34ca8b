# The firmware images of efi/ are built by tools/firmware-check.sh with the
# firmware compiler; the hosted build only makes the tool that writes the
# sample platform's package lists and variables as C++ for them.
add_executable(corvane_export_samples ${CMAKE_SOURCE_DIR}/tools/efi/export_samples.cpp)
target_compile_options(corvane_export_samples PRIVATE -Wall -Wextra -Werror)
target_link_libraries(corvane_export_samples PRIVATE corvane_samples corvane_host corvane_core)

# The HII driver's decisions (keep, replace, install, put back) are tested on
# the hosted firmware, whose own services are the same shared code.
if(TARGET test_efi)
  target_sources(test_efi PRIVATE ${CMAKE_SOURCE_DIR}/efi/hii_driver.cpp
                                  ${CMAKE_SOURCE_DIR}/efi/image_unload.cpp)
endif()
