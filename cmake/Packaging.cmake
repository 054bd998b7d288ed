# What `cmake --install` puts in place: the public headers, the library
# (static unless BUILD_SHARED_LIBS), the vlr tool, a CMake package with the
# imported target Vellanor::vellanor, and a pkg-config file. Both package
# files are right for any prefix and libdir, given when configuring or to
# `cmake --install --prefix`. Debug information stays in the build; the
# installed files keep it unless the install is given --strip.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(vellanor_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Vellanor)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/vellanor DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET vlr)
  install(TARGETS vlr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(BUILD_SHARED_LIBS)
  # Hidden visibility keeps the driver's own names in; the version script
  # also keeps in what the standard library's templates made inside it.
  target_link_options(vellanor PRIVATE "-Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/vellanor.map")
  set_property(TARGET vellanor APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/vellanor.map)
endif()

# The public headers are C++20; a program that links the library is too.
target_compile_features(vellanor PUBLIC cxx_std_20)

if(NOT BUILD_SHARED_LIBS)
  # A program links one archive: the library's objects and those of every
  # folder of the driver beneath it, so that the exported target needs none
  # of the driver's own targets.
  set(vellanor_parts vlr_program vlr_entry vlr_props vlr_index vlr_tables vlr_tree vlr_pagefile vlr_filter
                     vlr_host vlr_platform)
  get_target_property(vellanor_links vellanor INTERFACE_LINK_LIBRARIES)
  foreach(part ${vellanor_parts})
    target_sources(vellanor PRIVATE $<TARGET_OBJECTS:${part}>)
    list(REMOVE_ITEM vellanor_links "$<LINK_ONLY:${part}>")
  endforeach()
  list(REMOVE_ITEM vellanor_links "$<LINK_ONLY:vlr_warnings>")
  set_target_properties(vellanor PROPERTIES INTERFACE_LINK_LIBRARIES "${vellanor_links}")
  # The Python module's build links the archive from here.
  set(bundle ${CMAKE_BINARY_DIR}/bundle/libvellanor.a)
  add_custom_command(OUTPUT ${bundle}
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:vellanor> ${bundle}
                     DEPENDS vellanor)
  add_custom_target(vellanor_bundle ALL DEPENDS ${bundle})
endif()

install(TARGETS vellanor EXPORT VellanorTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT VellanorTargets NAMESPACE Vellanor:: DESTINATION ${vellanor_config_dir})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/VellanorConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/VellanorConfig.cmake INSTALL_DESTINATION ${vellanor_config_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/VellanorConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/VellanorConfig.cmake ${CMAKE_BINARY_DIR}/VellanorConfigVersion.cmake
        DESTINATION ${vellanor_config_dir})

# CMake strips programs and shared libraries on --strip but never an
# archive; its debug information goes too, its symbols stay.
if(NOT BUILD_SHARED_LIBS AND CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:vellanor>\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()

# The pkg-config file is written when installing, for the prefix the
# install is given; a libdir or includedir set as an absolute path stays so.
install(CODE "
  set(VELLANOR_PC_TEMPLATE \"${CMAKE_SOURCE_DIR}/cmake/vellanor.pc.in\")
  set(VELLANOR_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(VELLANOR_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(VELLANOR_VERSION \"${PROJECT_VERSION}\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/WritePkgConfig.cmake\")")
