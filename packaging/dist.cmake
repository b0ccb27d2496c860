# SPDX-License-Identifier: MIT
# The source release: the commit checked out, under NAME/ in NAME.tar.gz, with
# the modes and times git gives every archive of a commit, so that the same
# commit always gives the same bytes. A tree with changes that are not
# committed is refused: they would not be in the archive.
#   cmake -DGIT=... -DSOURCE_DIR=... -DNAME=headprobe-VERSION -DOUTPUT=... -P dist.cmake
execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                OUTPUT_VARIABLE changed COMMAND_ERROR_IS_FATAL ANY)
if(changed)
    message(FATAL_ERROR "${SOURCE_DIR} has changes that are not committed:\n${changed}"
                        "commit them, or stash them, to cut a release")
endif()
execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" -c tar.umask=022 archive --format=tar.gz
                        "--prefix=${NAME}/" -o "${OUTPUT}" HEAD
                COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "${OUTPUT}")
