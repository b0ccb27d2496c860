# SPDX-License-Identifier: MIT
# What every step of CI may use; .ci/run sources it before a step, in the top
# of the sources, with STEP set to the step's name.
# packages: cmake ninja-build g++ libgtest-dev linux-libc-dev strace mandoc man-db git python3 binutils dpkg-dev procps

fail() {
    echo "ci: $STEP: $*" >&2
    exit 1
}

# A step that cannot do its work fails under CI, which must test what it says it
# tests; a maintainer's machine may lack a thing, and is told so.
# Only this skips a step: .ci/run takes a status of 77 for a skip only where
# this left its reason in build/ci/STEP.skipped.
cannot() { # what the step needed
    [ "${CI:-}" != true ] || fail "cannot run: $*"
    echo "ci: $STEP skipped: $*" | tee "build/ci/$STEP.skipped" >&2
    exit 77
}

# What the step may use of the machine, in cores, as .ci/run shares it out:
# its builds and test runs, and each_at_once, keep within it.
share=${HEADPROBE_CI_SHARE:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$share CTEST_PARALLEL_LEVEL=$share

# Each step's own directory for what it builds, new at every run, with its
# presets' build directories inside (build/ci/STEP/PRESET), so that steps
# running at once never share one.
work=build/ci/$STEP
export HEADPROBE_PRESET_PREFIX=ci/$STEP/
fresh() { # directories
    rm -rf --one-file-system "$@"
}
fresh "$work"
mkdir -p "$work"

# What several steps of a run need, made once a run in build/ci/shared/NAME by
# the first step that asks, while any other that asks waits for it.
shared_dir=$PWD/build/ci/shared
shared() { # name, command...: the command is given the directory to make
    local dir=$shared_dir/$1
    shift
    mkdir -p "$shared_dir"
    (
        flock 9
        [ -e "$dir.made" ] && exit 0
        rm -rf --one-file-system "$dir"
        mkdir "$dir"
        "$@" "$dir"
        touch "$dir.made"
    ) 9>"$dir.lock"
}

# Scratch directories, and what is mounted below them, go at the end; rm never
# crosses into a file system still mounted there (a chroot's /dev is the
# machine's).
scratch_dirs=()
cleanup() {
    set +e
    local dir
    for dir in "${scratch_dirs[@]}"; do
        findmnt -rn -o TARGET | grep "^$dir/" | sort -r | xargs -r umount -l
        rm -rf --one-file-system "$dir"
    done
}
trap cleanup EXIT
# Stopped, a step ends every other process of its session (.ci/run starts it
# in one of its own), and then cleans up as at any exit.
stopped() {
    local pid
    trap '' INT TERM
    pkill -TERM -s $$ || true
    sleep 1
    for pid in $(pgrep -s $$); do
        [ "$pid" = $$ ] || kill -KILL "$pid" 2>/dev/null
    done
    exit 143
}
trap stopped INT TERM
scratch_dir() { # a new one, in $1
    local -n dir_var=$1
    dir_var=$(mktemp -d)
    scratch_dirs+=("$dir_var")
}

version=$(sed -n '1s/^headprobe (\([^)]*\)).*/\1/p' changelog) # the top entry's
native=$(dpkg --print-architecture)
# This machine's release where it is older than unstable: what a Debian
# source package built here is a backport to.
backport_here=$(. /etc/os-release && echo "$VERSION_CODENAME")
[ "$backport_here" != sid ] || backport_here=

# The machine's own Debian mirror: the first apt source it has for its release.
machine_mirror() {
    local release mirror
    release=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mirror=$(apt-get indextargets --format '$(REPO_URI)' "Release: $release" 'Created-By: Packages' | head -n 1)
    [ -n "$mirror" ] || cannot "an apt source for $release in /etc/apt/sources.list or /etc/apt/sources.list.d"
    echo "$mirror"
}

# each_at_once's: waits for one of the runs in name_of to end, and adds its
# name to failed where it failed, or to skipped where cannot() skipped it.
reap_one() {
    local pid status=0
    wait -n -p pid "${!name_of[@]}" || status=$?
    if ((status == 77)) && [ "${CI:-}" != true ] && [ -s "build/ci/$STEP.skipped" ]; then
        skipped+=("${name_of[$pid]}")
    elif ((status != 0)); then
        failed+=("${name_of[$pid]}")
    fi
    unset "name_of[$pid]"
}
# `command NAME` for each NAME, as many at once as the step's share and each
# with its part of it, the output of each in $work/NAME.log; fails naming those
# that failed, their logs shown.
each_at_once() { # command, names...
    local command=$1 name level failed=() skipped=()
    local -A name_of=()
    shift
    (($#)) || fail "$command: nothing to run it on"
    level=$((share / $#))
    ((level >= 1)) || level=1
    for name; do
        ((${#name_of[@]} < share)) || reap_one
        CMAKE_BUILD_PARALLEL_LEVEL=$level CTEST_PARALLEL_LEVEL=$level \
            "$command" "$name" >"$work/$name.log" 2>&1 </dev/null &
        name_of[$!]=$name
    done
    while ((${#name_of[@]})); do
        reap_one
    done
    for name in "${failed[@]}"; do
        echo "ci: $STEP: $name failed; $work/$name.log:"
        cat "$work/$name.log"
    done
    ((${#failed[@]} == 0)) || fail "these failed: ${failed[*]} (see $work/NAME.log)"
    # A run that could not do its work skips the step, as cannot() would.
    ((${#skipped[@]} == 0)) || exit 77
}

# The package presets but the native one: one per other architecture of the
# table, each with its configure preset's HEADPROBE_CROSS naming the row's
# Debian architecture, and none for any other; a row without one, or one
# without a row, fails the step. Taken as `presets=$(cross_presets)`, so that
# a failure fails the step.
cross_presets() {
    local rows out
    rows=$(architectures DEBIAN)
    out=$(python3 - "$native" "$rows" <<'PY'
import json, sys
native, rows = sys.argv[1], {line.split("\t")[1] for line in sys.argv[2].splitlines()}
presets = json.load(open("CMakePresets.json"))
configure = {p["name"]: p for p in presets["configurePresets"]}
def cross(name):  # HEADPROBE_CROSS, set there or inherited
    preset = configure[name]
    if "HEADPROBE_CROSS" in preset.get("cacheVariables", {}):
        return preset["cacheVariables"]["HEADPROBE_CROSS"]
    parents = preset.get("inherits", [])
    for parent in [parents] if isinstance(parents, str) else parents:
        if cross(parent):
            return cross(parent)
    return None
row_of = {p["name"]: cross(p["configurePreset"]) for p in presets["packagePresets"] if p["name"] != "package"}
wrong = [f"the package preset {name} builds for no row of the table" for name, row in row_of.items() if row not in rows]
wrong += [f"the table's row {row} has no package preset" for row in sorted(rows - {native} - set(row_of.values()))]
print("\n".join(wrong or row_of))
sys.exit(1 if wrong else 0)
PY
    ) || fail "the presets are not the table's rows: ${out//$'\n'/; }"
    echo "$out"
}

# The suite on $work/NAME, configured afresh with the arguments that follow;
# as many tests at once as the caller's share, which within each_at_once is
# that run's part of the step's.
suite() {
    local name=$1
    shift
    cmake -S . -B "$work/$name" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@"
    cmake --build "$work/$name"
    ctest --test-dir "$work/$name" --output-on-failure --no-tests=error -j "$CTEST_PARALLEL_LEVEL"
}

# A package preset's packages, built in its configure preset's directory,
# $work/PRESET: the program and what the packages hold, not the suite.
package_preset() {
    cmake --preset "$1" >/dev/null
    cmake --build "$work/$1" --target headprobe compressed_docs >/dev/null
    cpack --preset "$1" >/dev/null
}

# The source release of HEAD, in $release, made once a run.
make_release() { # directory
    local out
    cmake -S . -B "$1" -G Ninja -DBUILD_TESTING=OFF >/dev/null
    out=$(cmake --build "$1" --target dist 2>&1) || fail "no source release: $out"
}
source_release() {
    shared dist make_release
    release=$shared_dir/dist/headprobe-$version.tar.gz
}

# The architecture table, a line for each row: its name and the fields asked
# for, separated by tabs (see cmake/architectures.cmake). Taken as
# `rows=$(architectures ...)`, so that a field the table lacks fails the step.
architectures() { # field...
    local out
    out=$(cmake -DFIELDS="$*" -P cmake/architectures.cmake 2>&1) || fail "$out"
    [ -n "$out" ] || fail "the architecture table has no rows"
    echo "$out"
}

# The source release unpacked in a directory as a distribution unpacks it, and
# beside it as the .orig.tar.gz, with the Debian template as its debian/: its
# top in $src, the package's version in $deb_version. The template is for
# unstable; for an older release it is made that release's backport
# (packaging/backport), which dpkg-buildpackage builds with the flags in
# $deb_flags.
debian_source() { # directory [release: bookworm, trixie; none: unstable]
    source_release
    tar -xzf "$release" -C "$1"
    cp "$release" "$1/headprobe_$version.orig.tar.gz"
    src=$1/headprobe-$version
    cp -r "$src/packaging/debian" "$src/debian"
    deb_flags=
    if [ -n "${2:-}" ]; then
        "$src/packaging/backport" "$2" "$src/debian"
        deb_flags=-v0
    fi
    deb_version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
}
# lintian as a Debian packager runs it, failing on anything it says, at any
# level. A first upload to unstable would close its ITP bug, whose number is
# the uploader's: that one tag is left out there.
quiet_lintian() {
    local suppressed=
    [[ $deb_version == *~bpo* ]] || suppressed=" --suppress-tags initial-upload-closes-no-bugs"
    echo "lintian -I --pedantic --fail-on error,warning,info,pedantic$suppressed"
}

# The Debian architecture of an ELF program, from its header alone: class,
# byte order and machine, and for 32-bit Arm the float ABI its flags name, as
# the table's READELF says them.
elf_architecture() {
    local header class data machine flags debian readelf rows
    header=$(readelf --file-header --wide "$1")
    class=$(sed -n 's/^ *Class: *//p' <<<"$header")
    data=$(sed -n "s/^ *Data: *2's complement, //p" <<<"$header")
    machine=$(sed -n 's/^ *Machine: *//p' <<<"$header")
    flags=$(sed -n 's/^ *Flags: *//p' <<<"$header")
    rows=$(architectures DEBIAN READELF)
    while IFS=$'\t' read -r _ debian readelf; do
        case $readelf in
        "$class, $data, $machine") echo "$debian" && return ;;
        "$class, $data, $machine, "*) [[ $flags != *"${readelf##*, }"* ]] || { echo "$debian" && return; } ;;
        esac
    done <<<"$rows"
    echo "a machine of no row of the table ($class, $data, $machine, $flags)"
}
# A .deb's Architecture field names what its program is built for.
check_architecture() {
    local root field arch
    root=$(mktemp -d)
    dpkg-deb -x "$1" "$root"
    arch=$(elf_architecture "$root/usr/bin/headprobe")
    rm -rf "$root"
    field=$(dpkg-deb --field "$1" Architecture)
    [ "$field" = "$arch" ] || fail "$1: Architecture is $field, but its program is built for $arch"
}

# How many tests the suite holds, for a build like the one in $1.
suite_size() {
    ctest --test-dir "$1" --show-only=json-v1 | python3 -c 'import json, sys; print(len(json.load(sys.stdin)["tests"]))'
}
# What a suite run under qemu-user skips: stdbuf would preload a library of
# this machine's.
under_qemu_user=(Table/Unwritable.StillExitsZero/ReaderGoneUnbuffered)
# The suite ran whole in a build's log: it holds as many runs as builds, each
# of which passed all the tests the suite holds, and none was skipped but the
# kernel log's rows where dmesg_restrict hides the log from a user, the
# unprivileged run where the sources are out of a user's reach, and the
# tests named (as Probe.NAME or Table/..., for both builds).
ran_whole_suite() { # log, builds, tests the suite holds, tests that may skip...
    local log=$1 builds=$2 held=$3 runs whole test odd=
    shift 3
    [ -n "$held" ] || fail "$log: no count of the tests the suite holds"
    runs=$(grep -c '^[0-9]*% tests passed, [0-9]* tests\{0,1\} failed out of ' "$log" || true)
    whole=$(grep -cx "100% tests passed, 0 tests failed out of $held" "$log" || true)
    [ "$runs" = "$builds" ] && [ "$whole" = "$builds" ] ||
        fail "$log: $runs runs of the suite, $whole of them passing all its $held tests, for $builds builds"
    ! grep -q 'suite_not_run' "$log" || fail "$log: the suite was not run"
    [ "$(sysctl -n kernel.dmesg_restrict)" != 1 ] || set -- "$@" Probe.ReadsTheKernelLog
    # And the unprivileged run, where a directory above the sources is closed
    # to others (a clone in mktemp -d's directory, or in /root).
    local above=$PWD
    while [ "$above" != / ]; do
        [ -n "$(find "$above" -maxdepth 0 -perm -o=x)" ] || { set -- "$@" Probe.SilentOnUnreadableFile; break; }
        above=$(dirname "$above")
    done
    for test in $(sed -n 's/^\t *[0-9]* - headprobe\(_portable\)\{0,1\}\.\([^ ]*\).* (Skipped)$/\2/p' "$log"); do
        [[ " $* " == *" $test "* ]] || odd+="$test "
    done
    [ -z "$odd" ] || fail "$log: these tests skipped: $odd"
}
