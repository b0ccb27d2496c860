# SPDX-License-Identifier: MIT
# Read by cpack once it has installed a package's files, before it packs them.
# The directories cpack makes itself (the prefix, /usr) take the umask's mode,
# which would go into the package: every directory there gets the mode
# package.cmake gives installed directories.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(entry IN LISTS staged)
    if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
        file(CHMOD "${entry}" DIRECTORY_PERMISSIONS ${CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
    endif()
endforeach()
