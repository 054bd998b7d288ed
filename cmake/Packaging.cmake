# What `cmake --install` puts in place: the public headers, the library
# (static unless BUILD_SHARED_LIBS), the vlr tool, a CMake package with the
# imported target Vellanor::vellanor, and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/vellanor DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET vlr)
  install(TARGETS vlr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(BUILD_SHARED_LIBS)
  install(TARGETS vellanor LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set(VELLANOR_KIND SHARED)
  set(VELLANOR_LIBRARY_FILE libvellanor.so.${PROJECT_VERSION})
  set(VELLANOR_SONAME libvellanor.so.${PROJECT_VERSION_MAJOR})
else()
  # A program links one archive: the library and the driver beneath it,
  # whose folders build archives of their own, are put together into one.
  set(vellanor_parts vellanor vlr_entry vlr_props vlr_index vlr_tables vlr_tree vlr_pagefile vlr_host vlr_platform)
  set(bundle ${CMAKE_BINARY_DIR}/bundle/libvellanor.a)
  set(script "CREATE ${bundle}\n")
  foreach(part ${vellanor_parts})
    string(APPEND script "ADDLIB $<TARGET_FILE:${part}>\n")
  endforeach()
  string(APPEND script "SAVE\nEND\n")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bundle/libvellanor.mri CONTENT "${script}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bundle/bundle.sh
       CONTENT "rm -f '${bundle}' && '${CMAKE_AR}' -M < '${CMAKE_BINARY_DIR}/bundle/libvellanor.mri'\n")
  add_custom_command(OUTPUT ${bundle}
                     COMMAND sh ${CMAKE_BINARY_DIR}/bundle/bundle.sh
                     DEPENDS ${vellanor_parts} ${CMAKE_BINARY_DIR}/bundle/libvellanor.mri
                     COMMENT "Putting the library's archives together")
  add_custom_target(vellanor_bundle ALL DEPENDS ${bundle})
  install(FILES ${bundle} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set(VELLANOR_KIND STATIC)
  set(VELLANOR_LIBRARY_FILE libvellanor.a)
  set(VELLANOR_SONAME "")
endif()

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Vellanor)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/VellanorConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/VellanorConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/VellanorConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/VellanorConfig.cmake ${CMAKE_BINARY_DIR}/VellanorConfigVersion.cmake
        DESTINATION ${config_dir})

configure_file(${CMAKE_SOURCE_DIR}/cmake/vellanor.pc.in ${CMAKE_BINARY_DIR}/vellanor.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/vellanor.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
