# Run by cpack -G DEB after the files to package were installed into its
# staging directory (CPACK_PRE_BUILD_SCRIPTS): adds what a Debian package
# has besides them, so that lintian finds nothing to report: the program
# without the .comment and .note sections (as dh_strip leaves it; cpack has
# stripped it already), the manual page compressed, and the copyright file
# (which holds the licence, so LICENSE stays out) and the changelog in the
# package's documentation directory. A plain `cmake --install` does none of
# this. Last, it puts back the install manifest that cpack's install wrote
# over (cmake/Packaging.cmake).
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(docdir "${root}/${CPACK_STOPPEL_DOCDIR}")
find_program(gzip gzip REQUIRED)

# gzip -9n: the best compression, and no name or time stamp in the header.
function(compress file)
  execute_process(COMMAND ${gzip} -9nf "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
  file(CHMOD "${file}.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

execute_process(COMMAND ${CPACK_STOPPEL_STRIP} --remove-section=.comment --remove-section=.note
                        "${root}/${CPACK_STOPPEL_BINDIR}/stoppel" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "strip ${root}/${CPACK_STOPPEL_BINDIR}/stoppel failed")
endif()

compress("${root}/${CPACK_STOPPEL_MANDIR}/man1/stoppel.1")

file(MAKE_DIRECTORY "${docdir}")
configure_file("${CPACK_STOPPEL_DEBIAN_DIR}/copyright" "${docdir}/copyright" COPYONLY)
file(CHMOD "${docdir}/copyright" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
configure_file("${CPACK_STOPPEL_DEBIAN_DIR}/changelog.in" "${docdir}/changelog" @ONLY)
compress("${docdir}/changelog")
file(REMOVE "${docdir}/LICENSE")

if(EXISTS "${CPACK_STOPPEL_MANIFEST_KEPT}")
  file(RENAME "${CPACK_STOPPEL_MANIFEST_KEPT}" "${CPACK_STOPPEL_MANIFEST}")
else()
  file(REMOVE "${CPACK_STOPPEL_MANIFEST}")
endif()
