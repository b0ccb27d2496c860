# SPDX-License-Identifier: MIT
# Clean chroots as a buildd has them, for the steps that build the Debian
# template in one: sourced by such a step after .ci/lib.sh. Each step names
# these packages too: debootstrap procps util-linux mount

# The release's minbase root, which the step minbase makes, in $base, which
# each root copies; and a directory for the roots.
clean_chroots() { # release
    chroot_release=$1
    base=$shared_dir/minbase-$1
    [ -f "$base.made" ] || fail "no minbase root of $1 in $base: the step minbase.$1 makes it, and this step needs it"
    scratch_dir chroots
    mkdir -p "$chroots/apt-cache"
}
in_chroot() { # name, command...
    local root=$chroots/$1
    shift
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
        CMAKE_BUILD_PARALLEL_LEVEL="$CMAKE_BUILD_PARALLEL_LEVEL" CTEST_PARALLEL_LEVEL="$CTEST_PARALLEL_LEVEL" "$@"
}
fresh_root() { # name [own]: a copy of the base, as a machine fresh from the installer;
    # with "own", a cache of downloaded packages of its own, for a root whose apt runs beside others'
    local root=$chroots/$1
    cp -a "$base" "$root"
    mount --bind /dev "$root/dev"
    mount -t proc proc "$root/proc"
    [ "${2:-}" = own ] || mount --bind "$chroots/apt-cache" "$root/var/cache/apt/archives"
}
fresh_chroot() { # name [own]: a fresh root with the source release in /build as a distribution unpacks it,
    # a backport where the root's release is older than unstable
    local root=$chroots/$1 backport=$chroot_release
    fresh_root "$1" "${2:-}"
    mkdir "$root/build"
    [ "$backport" != sid ] || backport=
    debian_source "$root/build" $backport
    in_chroot "$1" useradd --create-home builder
    in_chroot "$1" chown -R builder /build
}
buildd() { # name, log, the build's command line
    in_chroot "$1" runuser -u builder -- sh -c "cd /build/headprobe-$version && $3" >"$2" 2>&1 ||
        fail "dpkg-buildpackage in a clean chroot failed: see $2"
}
# The suite dh's build tree holds, in a chroot's build: how many tests.
chroot_suite_size() { # name
    in_chroot "$1" sh -c "ctest --test-dir /build/headprobe-$version/obj-* -N" | sed -n 's/^Total Tests: //p'
}
# No compiler warns in the release's build (the suite's own output, and the
# noise of Debian's tools that HACKING names, aside). The pattern must first
# find the warning the root's compiler gives a line written to draw one, so
# that a compiler that words its warnings otherwise fails here, not quietly.
compiles_quietly() { # name, log
    local pattern='^[^ :]+:[0-9]+(:[0-9]+)?: warning: ' warnings control
    control=$(in_chroot "$1" sh -c 'cd /tmp && echo "int f() { int unused; return 0; }" >warns.cpp &&
        g++ -Wall -c warns.cpp -o /dev/null' 2>&1 || true)
    grep -qE "$pattern" <<<"$control" ||
        fail "the warning check finds no warning in what $1's g++ says of an unused variable: $control"
    warnings=$(grep -E "$pattern" "$2" || true)
    [ -z "$warnings" ] || fail "the compiler warns in the build of $2: $warnings"
}
# Debian's checks of what the build made (source and binary), run in the
# chroot with the release's own lintian and autopkgtest: lintian with nothing
# to say, at every level; the package installed there, and the template's
# tests with the dependencies they name, nothing more.
debian_checks() { # name
    local log=$work/$1-checks.log
    {
        in_chroot "$1" apt-get install -y --no-install-recommends lintian autopkgtest &&
            in_chroot "$1" sh -c "$(quiet_lintian) /build/headprobe_${deb_version}_*.changes" &&
            in_chroot "$1" sh -c "autopkgtest /build/headprobe_${deb_version}_*.deb /build/headprobe-$version -- null"
    } >"$log" 2>&1 || fail "lintian or autopkgtest in the $1 chroot: see $log"
    grep -q '^installed-suite *PASS' "$log" || fail "autopkgtest ran no installed-suite: see $log"
}
# README's blocks pasted in order at the top of the source release, in a
# fresh root with a package cache of its own (so that it may run beside
# others): its commands, as root (where sudo is left out, as it says) or as a
# user with sudo, and its examples, each of which must print what it shows.
# The first block, the two lines of its set-up, must do all the set-up alone:
# after it headprobe is installed and prints the sample, man shows its page,
# and the whole suite ran and passed.
readme_pasted() { # name, user (none: root)
    local log=$work/$1.log home=/root blocks held skippable=()
    fresh_chroot "$1" own
    if [ -n "${2:-}" ]; then
        in_chroot "$1" apt-get install -y --no-install-recommends sudo >"$log" 2>&1 ||
            fail "sudo in the $1 chroot: see $log"
        echo "$2 ALL=(ALL) NOPASSWD: ALL" >"$chroots/$1/etc/sudoers.d/$2"
        in_chroot "$1" useradd --create-home "$2"
        in_chroot "$1" chown -R "$2" /build
        home=/home/$2
    fi
    blocks=$chroots/$1/build/readme-blocks
    mkdir "$blocks"
    .ci/pasted "$chroots/$1/build/headprobe-$version/README.md" --split "$blocks"
    {
        cat "$blocks/01"
        echo '[ "$(command -v headprobe)" = /usr/bin/headprobe ] || { echo "README: the set-up installed no /usr/bin/headprobe" >&2; exit 1; }'
        echo '[ "$(cd examples/hello && headprobe | tr "\n" " ")" = "70 72 69 6e 74 " ] || { echo "README: after the set-up, headprobe does not print the sample" >&2; exit 1; }'
        echo 'man headprobe >/dev/null || { echo "README: after the set-up, man headprobe fails" >&2; exit 1; }'
        echo 'echo "@@ set up"'
        for block in "$blocks"/[0-9]*; do
            [ "${block##*/}" = 01 ] || cat "$block"
        done
    } >"$chroots/$1/build/readme.sh"
    if [ -n "${2:-}" ]; then
        in_chroot "$1" runuser -u "$2" -- env HOME="$home" sh -c "cd /build/headprobe-$version && sh /build/readme.sh" \
            >>"$log" 2>&1 || fail "README pasted in order as $2 in the $1 chroot: see $log"
    else
        in_chroot "$1" env HOME=/root sh -c "sudo() { \"\$@\"; } && cd /build/headprobe-$version && . /build/readme.sh" \
            >>"$log" 2>&1 || fail "README pasted in order as root in the $1 chroot: see $log"
        skippable=(Probe.SilentOnUnreadableFile) # root reads any file
    fi
    held=$(in_chroot "$1" sh -c "ctest --test-dir /build/headprobe-$version/build/release -N" |
        sed -n 's/^Total Tests: //p')
    sed '/^@@ set up$/q' "$log" >"$log.set-up"
    grep -qx '@@ set up' "$log.set-up" || fail "README's set-up did not finish in the $1 chroot: see $log"
    ran_whole_suite "$log.set-up" 1 "$held" "${skippable[@]}"
}
# The autopkgtest tests the installed program: a package whose
# /usr/bin/headprobe is not headprobe fails it.
autopkgtest_tests_installed() { # name (after debian_checks)
    local log=$work/$1-impostor.log deb
    deb=$(cd "$chroots/$1/build" && echo headprobe_"${deb_version}"_*.deb)
    {
        in_chroot "$1" dpkg-deb -R "/build/$deb" /tmp/impostor &&
            in_chroot "$1" cp /bin/true /tmp/impostor/usr/bin/headprobe &&
            in_chroot "$1" dpkg-deb -b /tmp/impostor /build/impostor.deb
    } >"$log" 2>&1 || fail "the impostor package: see $log"
    if in_chroot "$1" autopkgtest /build/impostor.deb "/build/headprobe-$version" -- null >>"$log" 2>&1; then
        fail "the autopkgtest passes on a package whose /usr/bin/headprobe is /bin/true: see $log"
    fi
    grep -q '^installed-suite *FAIL' "$log" || fail "the autopkgtest did not fail on the impostor package: see $log"
}

# A paste of HACKING's blocks, as root at the top of a fresh clone in a fresh
# root: what fails says so, and its whole log is in $work/NAME.log.
paste_in() { # name, script
    fresh_root "$1" own
    git clone -q . "$chroots/$1/root/src"
    cp "$2" "$chroots/$1/root/pasted.sh"
    in_chroot "$1" env HOME=/root sh -c 'cd /root/src && exec bash -x /root/pasted.sh' \
        >"$work/$1.log" 2>&1 </dev/null || fail "pasted, $1 failed (see $work/$1.log): $(tail -n 40 "$work/$1.log")"
    # A paste that cuts a release leaves the release's own source release,
    # whose changelog names that release, not the work after it.
    grep -q 'packaging/release' "$2" || return 0
    local released=${version%~dev} tarball top
    tarball=$chroots/$1/root/src/build/package/headprobe-$released.tar.gz
    [ -f "$tarball" ] || fail "$1 cut a release but left no $tarball: $(ls "${tarball%/*}")"
    top=$(tar -xzOf "$tarball" "headprobe-$released/changelog" | sed -n 1p)
    [ "$top" = "headprobe ($released) unstable; urgency=medium" ] ||
        fail "$1: the source release of $released begins its changelog with: $top"
}

# A newer release's build of the template with its suite, Debian's checks of
# it and README pasted in order as root and as a user with sudo, in clean
# chroots of that release: each a part.
newer_release() { # release, part: check, change, readme-as-root or readme-as-user
    clean_chroots "$1"
    case $2 in
    readme-as-root) readme_pasted readme-as-root && return ;;
    readme-as-user) readme_pasted readme-as-user user && return ;;
    change)
        # HACKING's first section, as a contributor on this release pastes it.
        mkdir "$work/blocks"
        .ci/pasted HACKING.md --split "$work/blocks" "A change, built and checked"
        paste_in change "$work/blocks/01" && return
        ;;
    check) ;;
    *) fail "no part $2 of a newer release's checks" ;;
    esac
    fresh_chroot check
    in_chroot check apt-get build-dep -y "/build/headprobe-$version" >"$work/check-deps.log" 2>&1 ||
        fail "apt-get build-dep failed: see $work/check-deps.log"
    buildd check "$work/check.log" "dpkg-buildpackage -us -uc $deb_flags"
    ran_whole_suite "$work/check.log" 1 "$(chroot_suite_size check)"
    compiles_quietly check "$work/check.log"
    warns_only_as_named "$work/check.log"
    debian_checks check
    # And the release's own clang and lld link the freestanding build, as
    # Debian 12's lld 14 does, its suite passing.
    in_chroot check apt-get install -y --no-install-recommends clang lld >"$work/lld.log" 2>&1 &&
        in_chroot check runuser -u builder -- sh -c "cmake -S /build/headprobe-$version -B /tmp/lld \
            -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld &&
            cmake --build /tmp/lld -j $cores && ctest --test-dir /tmp/lld -j $cores --output-on-failure" >>"$work/lld.log" 2>&1 ||
        fail "clang and lld in the $1 chroot: see $work/lld.log"
    grep -q 'Linking the freestanding build with .*LLD' "$work/lld.log" || fail "not linked with lld: see $work/lld.log"
    # GCC 14's -fhardened sets fortify's level itself: the portable build
    # adds none of its own, and nothing warns.
    in_chroot check runuser -u builder -- sh -c "CXXFLAGS='-O2 -fhardened' cmake -S /build/headprobe-$version \
        -B /tmp/fhardened -DHEADPROBE_FREESTANDING=OFF -DBUILD_TESTING=OFF && cmake --build /tmp/fhardened -v" \
        >"$work/fhardened.log" 2>&1 || fail "the portable build with -fhardened in the $1 chroot: see $work/fhardened.log"
    ! grep -E 'warning|_FORTIFY_SOURCE' "$work/fhardened.log" ||
        fail "the portable build with -fhardened warns, or sets a fortify level: see $work/fhardened.log"
}
