# SPDX-License-Identifier: MIT
# Read by cpack after it has written the packages, so that they are the same
# bytes whoever builds them and under any umask. cpack gives each member of a
# .deb the mode of its scratch file, which follows the umask; GNU ar's
# deterministic mode writes the members again as 0644, owner 0 and time 0.
# cpack's tarball records the builder as the owner of each entry; GNU tar
# writes it again with owner and group 0, modes 0755 and 0644, and one time.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    set(members ${package}.members)
    file(REMOVE_RECURSE ${members})
    file(MAKE_DIRECTORY ${members})
    if(package MATCHES "\\.deb$")
        execute_process(COMMAND ${CPACK_HEADPROBE_AR} t ${package}
                        OUTPUT_VARIABLE names OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        string(REPLACE "\n" ";" names "${names}")
        execute_process(COMMAND ${CPACK_HEADPROBE_AR} x ${package} WORKING_DIRECTORY ${members}
                        COMMAND_ERROR_IS_FATAL ANY)
        file(REMOVE ${package})
        execute_process(COMMAND ${CPACK_HEADPROBE_AR} Dqc ${package} ${names} WORKING_DIRECTORY ${members}
                        COMMAND_ERROR_IS_FATAL ANY)
    elseif(package MATCHES "\\.tar\\.gz$")
        execute_process(COMMAND ${CPACK_HEADPROBE_TAR} -xzf ${package} -C ${members} COMMAND_ERROR_IS_FATAL ANY)
        file(GLOB top RELATIVE ${members} ${members}/*)
        execute_process(COMMAND ${CPACK_HEADPROBE_TAR} --create --format=gnu --sort=name
                                --owner=0 --group=0 --numeric-owner --mode=u=rwX,go=rX
                                --mtime=@$ENV{SOURCE_DATE_EPOCH} -C ${members} ${top}
                        COMMAND ${CPACK_HEADPROBE_GZIP} -9n
                        OUTPUT_FILE ${package} COMMAND_ERROR_IS_FATAL ANY)
    endif()
    file(REMOVE_RECURSE ${members})
endforeach()
