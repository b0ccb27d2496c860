# SPDX-License-Identifier: MIT
# What every step of CI may use; .ci/step sources it before a step, in the top
# of the sources, with STEP set to the test's name (STEP.PART for a part, the
# part in PART), on the cores it was given.
# packages: cmake ninja-build g++ libgtest-dev linux-libc-dev strace mandoc man-db git python3 binutils dpkg-dev procps

fail() {
    echo "ci: $STEP failed: $*" >&2
    exit 1
}

# A step that cannot do its work fails under CI, which must test what it says it
# tests; a maintainer's machine may lack a thing, and is told so.
# Only this skips a step: .ci/step takes a status of 77 for a skip only where
# this left its reason in build/ci/STEP.skipped.
cannot() { # what the step needed
    [ "${CI:-}" != true ] || fail "cannot run: $*"
    echo "ci: $STEP skipped: $*" | tee "build/ci/$STEP.skipped" >&2
    exit 77
}

# The cores the step was given, the only ones it runs on: its builds, test
# runs and what it runs at once take their number.
cores=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$cores CTEST_PARALLEL_LEVEL=$cores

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

# What several steps of a run need, made once a run in build/ci/shared/NAME
# by the step that sets up the fixture NAME (.ci/steps/dist, minbase).
shared_dir=$PWD/build/ci/shared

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

# The package presets but the native one, as the architecture table's rows
# make them: each row but this machine's has one, whose configure preset builds
# for the row's Debian architecture (HEADPROBE_CROSS, set or inherited), with
# build, test and workflow presets of its name, and no package preset builds
# for anything else. Anything else fails the step, naming the row or preset.
# A line for each row: its name and its preset's, separated by a tab. Taken as
# `presets=$(row_presets)`, so that a failure fails the step.
row_presets() { # [presets file]
    local rows out
    rows=$(architectures DEBIAN)
    out=$(python3 - "$native" "$rows" "${1:-CMakePresets.json}" <<'PY'
import json, sys
native, table, file = sys.argv[1], sys.argv[2], sys.argv[3]
rows = dict(line.split("\t") for line in table.splitlines())  # name: Debian architecture
presets = json.load(open(file))
configure = {p["name"]: p for p in presets.get("configurePresets", [])}
def cross(name):  # HEADPROBE_CROSS, set there or inherited
    preset = configure.get(name, {})
    if "HEADPROBE_CROSS" in preset.get("cacheVariables", {}):
        return preset["cacheVariables"]["HEADPROBE_CROSS"]
    parents = preset.get("inherits", [])
    for parent in [parents] if isinstance(parents, str) else parents:
        if cross(parent):
            return cross(parent)
    return None
package = {p["name"]: cross(p.get("configurePreset")) for p in presets.get("packagePresets", []) if p["name"] != "package"}
wrong, pairs = [], []
for name, debian in rows.items():
    if debian == native:
        continue
    mine = [preset for preset, builds in package.items() if builds == debian]
    if len(mine) != 1:
        wrong.append(f"the table's row {name} ({debian}) has {len(mine)} package presets, not one: {' '.join(mine)}")
        continue
    lacks = [kind for kind in ["build", "test", "workflow"]
             if mine[0] not in {p["name"] for p in presets.get(kind + "Presets", [])}]
    if lacks:
        wrong.append(f"the table's row {name}: its preset {mine[0]} has no {', '.join(lacks)} preset of its name")
    pairs.append(f"{name}\t{mine[0]}")
for preset, debian in package.items():
    if debian not in rows.values() or debian == native:
        wrong.append(f"the package preset {preset} builds for {debian}, which is no other row's")
print("\n".join(wrong or pairs))
sys.exit(1 if wrong else 0)
PY
    ) || fail "the presets are not the table's rows: ${out//$'\n'/; }"
    echo "$out"
}
# The package presets but the native one, a line each; as row_presets.
cross_presets() { # [presets file]
    local pairs
    pairs=$(row_presets "$@")
    cut -f2 <<<"$pairs"
}
# The preset of the row named.
row_preset() { # row
    local pairs
    pairs=$(row_presets)
    awk -F '\t' -v row="$1" '$1 == row {print $2}' <<<"$pairs"
}

# The suite on $work/NAME, configured afresh with the arguments that follow.
suite() {
    local name=$1
    shift
    cmake -S . -B "$work/$name" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@"
    cmake --build "$work/$name"
    ctest --test-dir "$work/$name" --output-on-failure --no-tests=error -j "$cores"
}

# A workflow preset's steps in order, as `cmake --workflow --preset NAME`
# runs them, but its tests as many at once as the step's cores, which the
# test preset's jobs would beat there.
workflow() { # name
    local steps kind name
    steps=$(python3 - "$1" <<'PY'
import json, sys
for preset in json.load(open("CMakePresets.json"))["workflowPresets"]:
    if preset["name"] == sys.argv[1]:
        for step in preset["steps"]:
            print(step["type"], step["name"])
        sys.exit(0)
sys.exit(f"no workflow preset {sys.argv[1]}")
PY
    ) || fail "the workflow $1: $steps"
    while read -r kind name; do
        case $kind in
        configure) cmake --preset "$name" ;;
        build) cmake --build --preset "$name" ;;
        test) ctest --preset "$name" -j "$cores" ;;
        package) cpack --preset "$name" ;;
        *) fail "the workflow $1 has a step of a kind CI does not know: $kind" ;;
        esac
    done <<<"$steps"
}

# A package preset's packages, built in its configure preset's directory,
# $work/PRESET: the program and what the packages hold, not the suite.
package_preset() {
    cmake --preset "$1" >/dev/null
    cmake --build "$work/$1" --target headprobe compressed_docs >/dev/null
    cpack --preset "$1" >/dev/null
}

# The source release of HEAD, in $release: the dist step makes it.
source_release() {
    release=$shared_dir/dist/headprobe-$version.tar.gz
    [ -f "$release" ] || fail "no $release: the step dist makes it, and this step needs it"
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
# The skips a caller may accept, each test (less its build's headprobe. or
# headprobe_portable.) with the reason it must give, as ctest's list of the
# skipped and why shows it.
declare -A skip_reasons=(
    [Probe.ReadsTheKernelLog]='/dev/kmsg gives no record here: '
    [Probe.SilentOnUnreadableFile]='(uid [0-9]+ may not execute .* \(a directory above it is closed to others\)|this machine does not let root become uid [0-9]+)'
    [Table/Unwritable.StillExitsZero/ReaderGoneUnbuffered]='stdbuf cannot reach a program under an emulator'
)
# A Debian build's log warns of what HACKING names and of nothing else:
# CMake's variables that debhelper passes, a static program's to
# dpkg-shlibdeps and ${shlibs:Depends}, and dpkg-genchanges' of a backport's
# -v0. Any other warning, a compiler's too, fails the step.
warns_only_as_named() { # log...
    local warned
    warned=$(python3 - "$@" <<'PY'
import re, sys
named = [r"CMake Warning:\n  Manually-specified variables were not used by the project:",
         r"dpkg-shlibdeps: warning: (couldn't|cannot) parse dynamic symbol definition: no symbols",
         r"dpkg-gencontrol: warning: Depends field of package headprobe: substitution variable \$\{shlibs:Depends\} used, but is not defined",
         r"dpkg-genchanges: warning: 'since' option specifies non-existing version '0'",
         r"dpkg-genchanges: warning: use newest entry that is earlier than the one specified",
         r"dpkg-genchanges: warning: none found, starting from the oldest entry"]
for log in sys.argv[1:]:
    text = open(log, errors="replace").read()
    for pattern in named:
        text = re.sub(pattern, "", text)
    for line in text.splitlines():
        if re.search(r"(^|: )warning: |^CMake Warning", line, re.I):
            print(f"{log}: {line}")
PY
    )
    [ -z "$warned" ] || fail "the Debian build warns of what HACKING does not name: $warned"
}

# The suite ran whole in a build's log: it holds as many runs as builds, each
# of which passed all the tests the suite holds, and every test any of them
# skipped is one of those named, skipped for its reason above. Besides those
# named: the kernel log's test where dmesg_restrict hides the log from a user,
# and the unprivileged run where a directory above the sources is closed to
# others (a clone in mktemp -d's directory, or in /root).
ran_whole_suite() { # log, builds, tests the suite holds, tests that may skip...
    local log=$1 builds=$2 held=$3 runs whole reasons out
    shift 3
    [ -n "$held" ] || fail "$log: no count of the tests the suite holds"
    runs=$(grep -c '^[0-9]*% tests passed, [0-9]* tests\{0,1\} failed out of ' "$log" || true)
    whole=$(grep -cx "100% tests passed, 0 tests failed out of $held" "$log" || true)
    [ "$runs" = "$builds" ] && [ "$whole" = "$builds" ] ||
        fail "$log: $runs runs of the suite, $whole of them passing all its $held tests, for $builds builds"
    ! grep -q 'suite_not_run' "$log" || fail "$log: the suite was not run"
    [ "$(sysctl -n kernel.dmesg_restrict)" != 1 ] || set -- "$@" Probe.ReadsTheKernelLog
    local above=$PWD
    while [ "$above" != / ]; do
        [ -n "$(find "$above" -maxdepth 0 -perm -o=x)" ] || { set -- "$@" Probe.SilentOnUnreadableFile; break; }
        above=$(dirname "$above")
    done
    reasons=$(for test; do printf '%s\t%s\n' "$test" "${skip_reasons[$test]:-}"; done)
    out=$(python3 - "$log" "$reasons" <<'PY'
import re, sys
log, accepted = open(sys.argv[1], errors="replace").read(), {}
for line in sys.argv[2].splitlines():
    test, reason = line.split("\t")
    accepted[test] = reason
skipped = set(re.findall(r"^\t *[0-9]+ - (\S+) \(Skipped\)$", log, re.M))
why = {}  # each skipped test's reasons, from ctest's list of them after each run
for block in re.findall(r"^Skipped, and why:\n((?:  .*\n?)*)", log, re.M):
    for line in block.splitlines():
        test, _, reason = line.strip().partition(": ")
        why.setdefault(test, []).append(reason)
odd = []
for test in sorted(skipped):
    short = re.sub(r"^headprobe(_portable)?\.", "", test)
    reasons = why.get(test, [])
    if short not in accepted or not accepted[short]:
        odd.append(f"{test} (not a test that may skip here)")
    elif not reasons or not all(re.search(accepted[short], r) for r in reasons):
        odd.append(f"{test} ({'; '.join(reasons) or 'no reason given'}, not /{accepted[short]}/)")
print("; ".join(odd))
sys.exit(1 if odd else 0)
PY
    ) || fail "$log: these tests skipped: $out"
}
