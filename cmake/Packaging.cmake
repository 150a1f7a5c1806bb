# Installation (binary, man page, bash completion) and the Debian package.
include(GNUInstallDirs)

# Debian ships manual pages compressed; -n keeps the archive reproducible.
set(MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/issue-mirror.1.gz)
add_custom_command(
  OUTPUT ${MAN_PAGE}
  COMMAND gzip -9n --stdout ${PROJECT_SOURCE_DIR}/docs/issue-mirror.1 > ${MAN_PAGE}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/issue-mirror.1
  VERBATIM)
add_custom_target(man_page ALL DEPENDS ${MAN_PAGE})

# Debian policy: every package carries its copyright and, compressed the same
# way, its changelog in /usr/share/doc/<package>.
set(CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${CHANGELOG}
  COMMAND gzip -9n --stdout ${PROJECT_SOURCE_DIR}/docs/debian/changelog > ${CHANGELOG}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/debian/changelog
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CHANGELOG})

install(TARGETS issue-mirror RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES completion/issue-mirror.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME issue-mirror)
install(FILES docs/debian/copyright ${CHANGELOG}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/issue-mirror)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME issue-mirror)
set(CPACK_PACKAGE_VENDOR "issue-mirror maintainers")
set(CPACK_PACKAGE_CONTACT
    "issue-mirror maintainers <maintainers@users.noreply.c-seed-224ddd56.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mirror the issues of a GitLab project into JSON files")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "issue-mirror downloads every issue of one GitLab project into a directory of JSON\n"
       "files, one per issue under open/ or closed/, with an issue index, an incremental\n"
       "sync state and a newest-first summary index. Later runs fetch only what changed.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Runtime libraries, as dpkg-shlibdeps finds them in the binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# git for finding the project from a clone; the CA store for https.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, git")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jq")
include(CPack)
