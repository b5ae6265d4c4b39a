# The Debian package: cpack -G DEB in a build tree (the release preset's build-release/
# is the one the README shows). Programs in /usr/bin, the city dictionary with its table
# and licence in /usr/share/brightpost, the manual pages in sections 1 and 5, the
# copyright file and changelog where Debian keeps them.
set(CPACK_PACKAGE_NAME brightpost)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Brightpost maintainers <maintainers@brightpost.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console programs for mailing lists in fixed-length record files")
set(CPACK_PACKAGE_DESCRIPTION
    "Brightpost is a suite of 80x25 text-screen programs for mailing lists kept
as fixed-length binary record files: merge files for word processors, ZIP+4
and carrier-route coding exchange files, city-name correction against a ZIP
code dictionary, merging two lists, printer and colour set-up, and the two
menus that start them. The brightpost command lists, checks and sorts the
lists and makes a new workspace.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The labels are printed in DejaVu Sans, a font file no library pulls in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")

# The copyright file and the changelog, as Debian policy wants them.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/brightpost)
# A native package: changelog.gz.
set(changelog ${PROJECT_BINARY_DIR}/changelog)
# The day of the build (SOURCE_DATE_EPOCH when set); rewritten only when it changes.
string(TIMESTAMP now "%a, %d %b %Y 00:00:00 +0000" UTC)
file(CONFIGURE OUTPUT ${changelog} CONTENT
"brightpost (${PROJECT_VERSION}) unstable; urgency=low

  * Package built from the Brightpost source tree with CPack.

 -- ${CPACK_PACKAGE_CONTACT}  ${now}
" @ONLY)
add_custom_command(
  OUTPUT ${changelog}.gz
  COMMAND gzip -9nkf ${changelog}
  DEPENDS ${changelog}
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${changelog}.gz)
install(FILES ${changelog}.gz DESTINATION ${doc_dir})
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian-copyright DESTINATION ${doc_dir} RENAME copyright)

include(CPack)
