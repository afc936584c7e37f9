# SPDX-License-Identifier: GPL-3.0-or-later
# The default opening book: performance.bin in the run directory, compiled by polyglot from the
# named opening lines of Scid's ECO file (Debian packages polyglot and scid-data). Without them
# the engine still builds; it reports "info book (./performance.bin) not loaded" and searches.
find_program(QUELMAR_POLYGLOT polyglot PATHS /usr/games NO_DEFAULT_PATH)
find_program(QUELMAR_POLYGLOT polyglot)
set(QUELMAR_ECO_FILE /usr/share/scid/data/scid.eco CACHE FILEPATH
    "ECO classification file whose named lines make the default opening book")

if(NOT QUELMAR_POLYGLOT)
    message(WARNING "Default opening book not built: polyglot not found "
                    "(install Debian's polyglot package, /usr/games/polyglot)")
elseif(NOT EXISTS ${QUELMAR_ECO_FILE})
    message(WARNING "Default opening book not built: ${QUELMAR_ECO_FILE} not found "
                    "(install Debian's scid-data package, or set QUELMAR_ECO_FILE)")
else()
    set(QUELMAR_DEFAULT_BOOK ${QUELMAR_RUN_DIR}/performance.bin)
    add_custom_command(OUTPUT ${QUELMAR_DEFAULT_BOOK}
        COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tools/default_book.sh ${QUELMAR_POLYGLOT}
                ${QUELMAR_ECO_FILE} ${QUELMAR_DEFAULT_BOOK} ${CMAKE_CURRENT_BINARY_DIR}/default_book
        DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/default_book.sh
                ${CMAKE_CURRENT_SOURCE_DIR}/tools/eco_to_pgn.awk ${QUELMAR_ECO_FILE}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        COMMENT "Building the default opening book ${QUELMAR_DEFAULT_BOOK}"
        VERBATIM)
    add_custom_target(default_book ALL DEPENDS ${QUELMAR_DEFAULT_BOOK})
    # Whatever needs the run directory (the tests among them) gets the book with it.
    add_dependencies(run_dir default_book)
    message(STATUS "Default opening book: ${QUELMAR_DEFAULT_BOOK} from ${QUELMAR_ECO_FILE}")
endif()
