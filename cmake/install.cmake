# SPDX-License-Identifier: GPL-3.0-or-later
# Installation and the Debian package.
#
#   cmake --install build [--prefix P]     (P defaults to /usr/local)
#
# lays the engine out as Debian's chess engines are: P/games/quelmar, quelmar-tool and
# quelmar-egbbgen; the default book P/share/quelmar/performance.bin; the bitbase library and
# every four-men file in P/lib/quelmar/egbb/; the manual page P/share/man/man6/quelmar.6; the
# README with the manual's chapters (doc/), copyright and changelog in P/share/doc/quelmar/. The
# engine finds the book and the bitbases there from its own place (system/data_path.h),
# whatever P is.
#
# The four-men files (72 MB) are generated at install time, straight into the installed
# directory, by the quelmar-egbbgen of this build. Valid files that the build tree already
# holds (run/egbb/ from ./setup.sh, egbb-test/ from the tests) are copied there first, and the
# generator keeps valid files, so it then only makes what is missing: a second install, or one
# after ./setup.sh, takes seconds instead of the generation's minute or more.
#
#   cpack --config build/CPackConfig.cmake -B DIR
#
# builds DIR/quelmar_<version>_<arch>.deb from the same install rules with the prefix /usr:
# amd64 from a 64-bit build, i386 from the 32-bit one (preset release32).

# The version is the one the engine names itself with ("Quelmar 1.2a Lin32" gives 1.2a).
file(STRINGS ${PROJECT_SOURCE_DIR}/engine/engine.h QUELMAR_NAME_LINE REGEX "ENGINE_NAME = ")
string(REGEX REPLACE ".*\"Quelmar ([^ \"]+).*" "\\1" QUELMAR_VERSION "${QUELMAR_NAME_LINE}")

install(TARGETS quelmar quelmar-tool quelmar-egbbgen RUNTIME DESTINATION games)
install(TARGETS egbbso LIBRARY DESTINATION lib/quelmar/egbb)
if(QUELMAR_DEFAULT_BOOK)
    install(FILES ${QUELMAR_DEFAULT_BOOK} DESTINATION share/quelmar)
endif()

# The manual page: its lists of the UCI options and of the tool's commands are the README's
# tables (cmake/manual_page.awk), so that a new option needs one row, in the README.
find_program(QUELMAR_AWK NAMES awk REQUIRED)
set(QUELMAR_MANUAL_PAGE ${CMAKE_BINARY_DIR}/quelmar.6)
add_custom_command(OUTPUT ${QUELMAR_MANUAL_PAGE}
    COMMAND ${QUELMAR_AWK} -v version=${QUELMAR_VERSION} -v out=${QUELMAR_MANUAL_PAGE}
            -f ${PROJECT_SOURCE_DIR}/cmake/manual_page.awk
            ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/doc/quelmar.6.in
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/manual_page.awk ${PROJECT_SOURCE_DIR}/README.md
            ${PROJECT_SOURCE_DIR}/doc/quelmar.6.in
    COMMENT "Writing the manual page from doc/quelmar.6.in and the README's tables"
    VERBATIM)
add_custom_target(manual_page ALL DEPENDS ${QUELMAR_MANUAL_PAGE})
install(FILES ${QUELMAR_MANUAL_PAGE} DESTINATION share/man/man6)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/doc/copyright
              ${PROJECT_SOURCE_DIR}/doc/changelog
        DESTINATION share/doc/quelmar)
# The manual's chapters, where the README's links find them.
file(GLOB QUELMAR_CHAPTERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.md)
install(FILES ${QUELMAR_CHAPTERS} DESTINATION share/doc/quelmar/doc)

install(CODE "
    set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    # The one page serves the tool and the generator too.
    foreach(program quelmar-tool quelmar-egbbgen)
        file(CREATE_LINK quelmar.6 \"\${root}/share/man/man6/\${program}.6\" SYMBOLIC)
    endforeach()
    set(egbb \"\${root}/lib/quelmar/egbb\")
    foreach(seed \"${QUELMAR_RUN_DIR}/egbb\" \"${CMAKE_BINARY_DIR}/egbb-test\")
        # The results and, where they were made (./setup.sh --bitbases 5), the distances.
        file(GLOB tables \"\${seed}/*.qbb\" \"\${seed}/*.qdz\")
        foreach(table \${tables})
            get_filename_component(name \"\${table}\" NAME)
            # Up to four men (KQKR.qbb, KQKR.qdz: eight characters): the five-men files of a big
            # set stay out.
            string(LENGTH \"\${name}\" length)
            if(length LESS_EQUAL 8 AND NOT EXISTS \"\${egbb}/\${name}\")
                file(COPY \"\${table}\" DESTINATION \"\${egbb}\")
            endif()
        endforeach()
    endforeach()
    message(STATUS \"Bitbases: every ending with up to four men in \${egbb}\")
    execute_process(COMMAND \"$<TARGET_FILE:quelmar-egbbgen>\" --dir \"\${egbb}\" --threads 2 all4
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR \"quelmar-egbbgen failed (\${status}): \${output}\")
    endif()
")

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quelmar)
set(CPACK_PACKAGE_VERSION ${QUELMAR_VERSION})
set(CPACK_PACKAGE_VENDOR "Quelmar developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "UCI chess engine with opening book and endgame bitbases")
# The long description under the summary line; CPack indents it and marks the blank line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quelmar is a chess engine that speaks the UCI protocol, for use with a chess
interface such as xboard (through polyglot), Scid or cutechess-cli. It
searches with iterative deepening and principal-variation alpha-beta, on
several threads if asked, and evaluates with a tapered evaluation.

The package holds the engine, its default opening book, its endgame bitbase
library with every ending of up to four men, the companion tool (perft,
bench, evaluation, matches) and the bitbase generator.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The developers as a group, no person. Debian's field needs an address (lintian's
# malformed-contact is an error without one): the group's, at the project's own domain, the one
# "UCI_EngineAbout" and the homepage name.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quelmar developers <developers@quelmar.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://www.quelmar.org/")
# The run-time dependencies (GLib, the C and C++ libraries) as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
endif()
# Debian keeps manual pages and changelogs compressed.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_compress.cmake)
include(CPack)
