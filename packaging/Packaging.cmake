# What gets installed and the Debian package around it. The maintainer is named here
# only; the control file, the changelog and the copyright file take it from here.
set(KELVARA_MAINTAINER "Kelvara developers <developers@kelvara.org>")

# The changelog's newest entry names the version it describes: it must be this one.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^kelvara \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with \"${changelog_head}\": "
    "add an entry for version ${PROJECT_VERSION} at its top")
endif()

# The programs, their manual pages, and for the two windows a desktop entry each and
# their icon.
set(kelvara_programs)
foreach(program kelvara kelvara-cli kelvara-server kelvara-standings)
  if(TARGET ${program})
    list(APPEND kelvara_programs ${program})
    install(FILES ${KELVARA_MANUAL_DIR}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
install(TARGETS ${kelvara_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package's) also drops the compilers' notes, as Debian's own
# packaging does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${kelvara_programs})
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")
if(TARGET kelvara)
  install(FILES res/kelvara.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 16 32 48 64)
    install(FILES res/icons/kelvara-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME kelvara.png)
  endforeach()
endif()
if(TARGET kelvara-standings)
  install(FILES res/kelvara-standings.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()

# The documents: the README, the example contest file the server's help points to, the
# launcher of the standings viewer for a contestant's sb folder (a document to copy, so
# not executable here), the copyright and the changelog (gzipped without a time stamp).
find_program(GZIP gzip REQUIRED)
set(package_dir ${PROJECT_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright ${package_dir}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog ${package_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${package_dir}/changelog.gz
  COMMAND ${GZIP} -9n -c ${package_dir}/changelog > ${package_dir}/changelog.gz
  DEPENDS ${package_dir}/changelog)
add_custom_target(package_changelog ALL DEPENDS ${package_dir}/changelog.gz)
install(FILES README.md docs/protocol.md tools/contest.sample.conf tools/Scoreboard.exe
  ${package_dir}/copyright
  ${package_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The demo's problem packages, named by the example contest file, and its solutions.
install(DIRECTORY tools/problems tools/demo DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kelvara)

set(CPACK_PACKAGE_NAME kelvara)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_CONTACT ${KELVARA_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "programming-contest client, terminal client and demo server
Kelvara is what a team runs during a programming contest: a plain-text editor
for the solution's source beside one connection to the contest server. It logs
the team in with its code word, receives the tasks and compilers when the
contest starts, sends solutions, and shows every answer of the server: queued,
the verdict with its failing test, contest started or finished, refusals.
.
The package holds four programs around the ARENIKA/1.0 line protocol:
 - kelvara, the contestants' window (Qt 6);
 - kelvara-cli, a terminal client on the same engine;
 - kelvara-server, a demo contest server that keeps its contest in SQLite,
   so that a whole contest runs on one machine, compiles and runs every
   solution in a sandbox (bubblewrap and seccomp) against problem packages,
   and serves its standings over HTTP (a web page and the CLICS Contest
   API's scoreboard);
 - kelvara-standings, a standings viewer that the window's Rating command
   opens.")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The libraries the programs link come from dpkg-shlibdeps; fonts are the one thing it
# cannot see: the editor's fixed-width face.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The server's judge runs every solution under bubblewrap; the compilers are the
# operator's choice, g++ and python3 those of the demo.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, bubblewrap")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "g++, python3")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gcc, fp-compiler, default-jdk-headless")
include(CPack)
