# Run by `cmake --install`: writes vellanor.pc for the prefix being
# installed to (CMAKE_INSTALL_PREFIX is the one given to --prefix then),
# under DESTDIR when that is set, and lists it in the install manifest.
# Paths below the prefix are written relative to ${prefix}.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${VELLANOR_${kind}}")
    set(pc_${kind} "${VELLANOR_${kind}}")
    set(full_${kind} "${VELLANOR_${kind}}")
  else()
    set(pc_${kind} "\${prefix}/${VELLANOR_${kind}}")
    set(full_${kind} "${CMAKE_INSTALL_PREFIX}/${VELLANOR_${kind}}")
  endif()
endforeach()
set(pc_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(pc_file "$ENV{DESTDIR}${full_LIBDIR}/pkgconfig/vellanor.pc")
configure_file("${VELLANOR_PC_TEMPLATE}" "${pc_file}" @ONLY)
message(STATUS "Installing: ${pc_file}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${pc_file}")
