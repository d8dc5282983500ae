# Where `cmake --install` puts each file of pktbx, and how `cpack -G DEB`
# makes the Debian package of it.
#
# The programs find each other from the folder they run in (beside it, or in
# ../libexec/pktbx), so bin/ and libexec/pktbx/ are fixed names under the
# prefix rather than GNUInstallDirs' settable ones: a moved bin/ would leave
# dosrun and mbxgate without their interpreter.
include(GNUInstallDirs)

set(PKTBX_BIN_DIR bin)
set(PKTBX_LIBEXEC_DIR libexec/pktbx)
set(PKTBX_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/pktbx)
set(PKTBX_SYSTEMD_DIR lib/systemd/system)
set(PKTBX_DOS_PROGRAMS
    ""
    CACHE PATH "Folder of the real-mode .EXEs to install into share/pktbx/dos (none when empty)")

install(TARGETS mbxlist mbxread dosrun mbxstore mbxgate RUNTIME DESTINATION ${PKTBX_BIN_DIR})
# Only the programs start the interpreter and mbxstore's reader of mail, so
# they stay off PATH.
set(pktbx_libexec_programs command mbxstore-mail)
install(TARGETS ${pktbx_libexec_programs} RUNTIME DESTINATION ${PKTBX_LIBEXEC_DIR})

install(DIRECTORY ${CMAKE_SOURCE_DIR}/sample/box DESTINATION ${PKTBX_DOC_DIR}/sample)
# The node examples name the installed mbxgate: they are written for /usr and
# get the prefix of the install (known only as it runs, as `cmake --install
# --prefix` may change it). The systemd units go where systemd looks,
# installed, never enabled: the sysop says which port and which box.
install(CODE "set(pktbx_examples \"${CMAKE_SOURCE_DIR}/examples\")
  set(pktbx_doc_dir \"${PKTBX_DOC_DIR}\")
  set(pktbx_systemd_dir \"${PKTBX_SYSTEMD_DIR}\")")
install(
  CODE [[
  get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
  file(GLOB examples "${pktbx_examples}/*")
  foreach(example IN LISTS examples)
    get_filename_component(name "${example}" NAME)
    set(to "${pktbx_doc_dir}/examples")
    if(name MATCHES "[.](socket|service)$")
      set(to "${pktbx_systemd_dir}")
    endif()
    file(READ "${example}" text)
    foreach(path /usr/bin/ /usr/libexec/)
      string(REGEX REPLACE "^/usr/" "${prefix}/" installed "${path}")
      string(REPLACE "${path}" "${installed}" text "${text}")
    endforeach()
    set(file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${to}/${name}")
    message(STATUS "Installing: ${file}")
    file(WRITE "${file}" "${text}")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${file}")
  endforeach()
]])

# The .EXEs of the folder itself (what is below it is the build's own), made
# by the time of the install. Files for a DOS machine, not programs of this
# one: no execute bit.
if(PKTBX_DOS_PROGRAMS)
  install(CODE "set(pktbx_dos_programs \"${PKTBX_DOS_PROGRAMS}\")
  set(pktbx_dos_dir \"${CMAKE_INSTALL_DATAROOTDIR}/pktbx/dos\")")
  install(
    CODE [[
    file(GLOB programs "${pktbx_dos_programs}/*.EXE")
    if(NOT programs)
      message(FATAL_ERROR "no .EXE in ${pktbx_dos_programs} (PKTBX_DOS_PROGRAMS)")
    endif()
    file(INSTALL ${programs} DESTINATION "${CMAKE_INSTALL_PREFIX}/${pktbx_dos_dir}"
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  ]])
endif()

# The man pages, and the changelog a Debian package carries, are installed
# compressed as Debian wants them (gzip -9n: the same bytes on every build).
# The pages say the project's version, filled in here.
set(pktbx_man_pages
    mbxlist.1
    mbxread.1
    dosrun.1
    mbxstore.1
    mbxgate.8
    command.8
    pkt_bx.cfg.5
    pktbx.7)
find_program(PKTBX_GZIP gzip)
set(pktbx_gzipped "")
foreach(page ${pktbx_man_pages})
  string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${page})
  set(filled ${CMAKE_BINARY_DIR}/man/${page})
  configure_file(${CMAKE_SOURCE_DIR}/man/${page} ${filled} @ONLY)
  if(PKTBX_GZIP)
    add_custom_command(
      OUTPUT ${filled}.gz
      COMMAND ${PKTBX_GZIP} -9nkf ${filled}
      DEPENDS ${filled}
      VERBATIM)
    list(APPEND pktbx_gzipped ${filled}.gz)
    install(FILES ${filled}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  else()
    install(FILES ${filled} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endif()
endforeach()

# The README links docs/ as a folder beside it, so it goes there as it is.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${PKTBX_DOC_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs DESTINATION ${PKTBX_DOC_DIR})

# The package's changelog: one entry, for the version it carries.
# SOURCE_DATE_EPOCH, when set, gives its date; the day, so that the file
# (and what is made of it) stays the same through a day's builds.
string(TIMESTAMP pktbx_date "%a, %d %b %Y 00:00:00 +0000" UTC)
set(PKTBX_MAINTAINER
    "pktbx developers <pktbx@pktbx.invalid>"
    CACHE STRING "The package's maintainer, name and mail address")
set(pktbx_maintainer ${PKTBX_MAINTAINER})
string(TIMESTAMP pktbx_year "%Y" UTC)
string(
  CONCAT
  pktbx_changelog
  "pktbx (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}.\n\n"
  " -- ${pktbx_maintainer}  ${pktbx_date}\n")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package/changelog CONTENT "${pktbx_changelog}" @ONLY)
string(
  CONCAT
  pktbx_copyright
  "pktbx ${PROJECT_VERSION}\n\n"
  "Copyright ${pktbx_year} the pktbx developers.\n\n"
  "The licence under which pktbx is distributed has not been chosen yet;\n"
  "until it is, no rights beyond those the law gives are granted.\n")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package/copyright CONTENT "${pktbx_copyright}" @ONLY)
if(PKTBX_GZIP)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.gz
    COMMAND ${PKTBX_GZIP} -9nkf ${CMAKE_BINARY_DIR}/package/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/package/changelog
    VERBATIM)
  list(APPEND pktbx_gzipped ${CMAKE_BINARY_DIR}/package/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz DESTINATION ${PKTBX_DOC_DIR})
endif()
install(FILES ${CMAKE_BINARY_DIR}/package/copyright DESTINATION ${PKTBX_DOC_DIR})
add_custom_target(pktbx_docs ALL DEPENDS ${pktbx_gzipped})

# The DOS programs and the interpreter are static PIEs (static_program.cmake
# says why): lintian takes a PIE without dependencies for a shared library
# that lacks them. Said where it is so, so that the note goes with the cause.
set(pktbx_overrides "")
foreach(target mbxlist mbxread dosrun mbxstore mbxgate ${pktbx_libexec_programs})
  if(TARGET ${target})
    get_target_property(options ${target} LINK_OPTIONS)
    if(options AND "-static-pie" IN_LIST options)
      if(target IN_LIST pktbx_libexec_programs)
        set(where ${PKTBX_LIBEXEC_DIR})
      else()
        set(where ${PKTBX_BIN_DIR})
      endif()
      string(APPEND pktbx_overrides
             "pktbx: shared-library-lacks-prerequisites [usr/${where}/${target}]\n")
    endif()
  endif()
endforeach()
if(pktbx_overrides)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package/lintian-overrides
       CONTENT "# Static PIEs, linked so for their start time.\n${pktbx_overrides}" @ONLY)
  install(
    FILES ${CMAKE_BINARY_DIR}/package/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    RENAME pktbx)
endif()

# The Debian package: pktbx_VERSION_ARCH.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pktbx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${pktbx_maintainer})
set(CPACK_PACKAGE_VENDOR "pktbx developers")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The node examples run mbxgate as the system user pktbx, so the package
# makes it (once; it stays on removal, as the box it owns does).
string(
  CONCAT
  pktbx_postinst
  "#!/bin/sh\n"
  "set -e\n"
  "if [ \"$1\" = configure ] && ! getent passwd pktbx >/dev/null; then\n"
  "  adduser --system --group --quiet --home /srv/pkt --no-create-home \\\n"
  "    --gecos 'pktbx mailbox gate' pktbx\n"
  "fi\n"
  "# mbxgate's state folder (--state): what it remembers of each caller.\n"
  "if [ \"$1\" = configure ] && [ ! -d /var/lib/pktbx ]; then\n"
  "  install -d -m 0750 -o pktbx -g pktbx /var/lib/pktbx\n"
  "fi\n")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package/postinst CONTENT "${pktbx_postinst}" @ONLY)
# The state goes with a purge; the user and the box stay.
string(
  CONCAT
  pktbx_postrm
  "#!/bin/sh\n"
  "set -e\n"
  "if [ \"$1\" = purge ]; then\n"
  "  rm -rf /var/lib/pktbx\n"
  "fi\n")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package/postrm CONTENT "${pktbx_postrm}" @ONLY)
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package/postinst
                                      ${CMAKE_BINARY_DIR}/package/postrm)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read-only packet-radio mailbox with Dutch texts")
# CPack puts the summary first and indents the rest as Debian wants it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "pktbx gives the remote users of a packet-radio node a small, read-only
mailbox. Two small DOS programs do the work: mbxlist writes the menu of
the messages, mbxread writes up to five requested messages for the user.

They run over a DOS layer of pktbx's own, started through dosrun or on
their own. mbxgate serves the mailbox to the users of a Linux node
(ax25d, inetd, xinetd, a systemd socket), and mbxstore keeps the mail
store.")
include(CPack)
