# The Debian package: `cpack -G DEB` in an optimised build folder (build/plain,
# see scripts/build.sh) gives mivo-updater_<version>_<arch>.deb with
# everything `cmake --install` installs under /usr.
set(MIVO_PACKAGE_NAME mivo-updater)
set(MIVO_PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${MIVO_PACKAGE_NAME})
set(MIVO_PACKAGE_MAINTAINER "MIVO updater developers <mivo-updater@example.org>")

# Debian wants the copyright and a changelog, compressed, in the package's doc
# folder. The changelog's latest entry must be for the version being built.
set(changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
file(STRINGS ${changelog} latestEntry LIMIT_COUNT 1)
if(NOT latestEntry MATCHES "^${MIVO_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog: the first entry must be for version ${PROJECT_VERSION}")
endif()
add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${changelog} > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    DEPENDS ${changelog}
    VERBATIM)
add_custom_target(mivo_package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
# The licence: Debian names it in the copyright file, whose GPL text every
# Debian system has in /usr/share/common-licenses (a copy would be an extra
# licence file to lintian). Elsewhere it lies beside the programs, with the
# README.
if(WIN32 OR APPLE)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
            DESTINATION ${MIVO_PACKAGE_DOC_DIR})
endif()

# The web page, built apart with Emscripten (scripts/build-web.sh), ships
# with the programs when its folder is given, to be served by a local or an
# https web server. Without it the package holds no page and says nothing of
# one.
set(MIVO_WEB_PAGE_DIR "" CACHE PATH "The built web page folder, installed with the programs when given")
if(MIVO_WEB_PAGE_DIR AND NOT (WIN32 OR APPLE))
    if(NOT EXISTS ${MIVO_WEB_PAGE_DIR}/index.html)
        message(FATAL_ERROR "MIVO_WEB_PAGE_DIR: ${MIVO_WEB_PAGE_DIR} holds no built web page (no index.html): "
                            "build it first with scripts/build-web.sh, or leave MIVO_WEB_PAGE_DIR empty "
                            "for a package without the page")
    endif()
    install(DIRECTORY ${MIVO_WEB_PAGE_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/${MIVO_PACKAGE_NAME}/web)
    set(MIVO_PACKAGE_HAS_WEB_PAGE ON)
else()
    set(MIVO_PACKAGE_HAS_WEB_PAGE OFF)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${MIVO_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${MIVO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for the Mivo K7r System effects unit")
set(CPACK_PACKAGE_DESCRIPTION [[
Updates the firmware of the MIDI-connected effects unit Mivo K7r System
v1.10 over SysEx: it checks the unit's identity, switches it into update
mode, erases and rewrites its three ROM regions in acknowledged, CRC-checked
packets and reports how the update ended.
.
The window program, mivo-updater, lets the user pick the MIDI ports and
shows the progress. mivo-updater-cli runs the same update from scripts and
checks the cable to the unit; mivo-device-sim is a simulated unit to try
both on. The firmware images ship with the package]])
if(MIVO_PACKAGE_HAS_WEB_PAGE)
    string(APPEND CPACK_PACKAGE_DESCRIPTION [[, and the same updater as
a web page over Web MIDI, to be served from localhost or an https host.]])
else()
    string(APPEND CPACK_PACKAGE_DESCRIPTION ".")
endif()
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link are found by dpkg-shlibdeps. JUCE loads the
# X libraries at run time and reads fontconfig's configuration to find fonts,
# which no link shows: those are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, fontconfig-config")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcursor1, libxinerama1, libxrandr2, libxrender1")

include(CPack)
