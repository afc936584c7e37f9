# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack after it has installed into its staging directory and before it builds the
# Debian package: compresses the manual pages and the changelog as Debian wants them (gzip -9n,
# no time stamp), and points the manual page links at the compressed page.
file(GLOB_RECURSE pages LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.6"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/changelog")
foreach(page ${pages})
    if(IS_SYMLINK "${page}")
        file(READ_SYMLINK "${page}" target)
        file(REMOVE "${page}")
        file(CREATE_LINK "${target}.gz" "${page}.gz" SYMBOLIC)
    else()
        execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "gzip ${page} failed")
        endif()
    endif()
endforeach()
