// SPDX-License-Identifier: MIT
// Both builds on the target's own Debian kernel, booted under qemu-system, where
// qemu-user would let this machine's kernel answer: its page size (64 KiB on
// ppc64el), its block sizes, and a 32-bit kernel's refusal of a file past 2 GiB
// opened without O_LARGEFILE. The initramfs holds busybox, the programs (the
// portable one with its loader and libraries), the kernel's ext4 and loop
// modules, an empty ext4 image and a script that runs each case and prints the
// bytes each program wrote; the host holds them to harness::lines().

#include "harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

const std::string guest_root = HEADPROBE_GUEST_ROOT;
const std::vector<std::string> guest_machine{HEADPROBE_GUEST_MACHINE};
const std::string guest_console = HEADPROBE_GUEST_CONSOLE;
const std::string sysroot = HEADPROBE_SYSROOT; // the target's libraries, for the portable build
const std::string sample = std::string(HEADPROBE_SOURCE_DIR) + "/examples/hello/__main__.py";

// The programs, by the name they have in the guest.
const std::map<std::string, std::string> programs{HEADPROBE_GUEST_PROGRAMS};

constexpr std::size_t fifo_bytes = 9000; // more than any buffer, less than a pipe holds
// The stack case's limit: 16 KiB, or two of the guest's pages where those are
// larger (64 KiB on ppc64el), for the stack grows a page at a time, and an
// environment may take no more than 128 KiB. The environments grow by a 32nd of
// a page, and no less than 512 bytes: finer than a read's buffer, so that some
// leave room for the program's frame and not for its buffer.
// The guest's script reckons them with the same numbers.
constexpr std::size_t least_stack_limit = 16 * 1024, stack_limit_pages = 2;
constexpr std::size_t least_stack_step = 512, stack_steps_per_page = 32;
std::size_t stack_limit(std::size_t page)
{
    return std::max(least_stack_limit, stack_limit_pages * page);
}
std::size_t stack_step(std::size_t page)
{
    return std::max(least_stack_step, page / stack_steps_per_page);
}

// The modules the guest loads, in order of their needs; one built into the
// kernel is not there to load.
const std::vector<std::string> modules{"crc16", "crc32c_generic", "mbcache",
                                       "jbd2",  "ext4",           "loop"};

// The cases, each run in a directory of its own by every program. `big` is a
// 3 GiB sparse file on ext4, which a 32-bit program opens only with
// O_LARGEFILE.
const std::string guest_script = R"sh(#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t devtmpfs dev /dev
for m in MODULES; do
    insmod /modules/$m.ko
    echo "@@ setup insmod-$m $?"
done
mkdir -p /mnt /w
mount -t ext4 -o loop /ext4.img /mnt
echo "@@ setup mount-ext4 $?"
# Where the stack ends must repeat from run to run for the stack case, whose
# limit and step follow the page size.
echo 0 >/proc/sys/kernel/randomize_va_space
echo "@@ setup fixed-addresses $?"
page=$(($(sed -n 's/^KernelPageSize: *\([0-9]*\) kB$/\1/p' /proc/self/smaps | head -n 1) * 1024))
limit=$((STACK_LIMIT_PAGES * page)) step=$((page / STACK_STEPS_PER_PAGE))
[ $limit -ge LEAST_STACK_LIMIT ] || limit=LEAST_STACK_LIMIT
[ $step -ge LEAST_STACK_STEP ] || step=LEAST_STACK_STEP
echo "@@ page size $page"
# The control for the landing pads, where the kernel guards them: it must die
# of SIGILL.
for probe in LANDING_PAD_PROBE; do
    /$probe
    echo "@@ landing-pad $probe $?"
done
run() { # case directory program
    cd "$2" && "/$3" >/tmp/out
    echo "@@ case $1 $3 $? $(od -An -tx1 -v /tmp/out | tr -d ' \n')"
    cd /
}
for p in PROGRAMS; do
    mkdir -p /w/sample-$p && cp /sample.py /w/sample-$p/__main__.py && run sample /w/sample-$p $p
    mkdir -p /w/empty-$p && : >/w/empty-$p/__main__.py && run empty /w/empty-$p $p
    mkdir -p /w/missing-$p && run missing /w/missing-$p $p
    mkdir -p /w/directory-$p/__main__.py && run directory /w/directory-$p $p
    mkdir -p /w/pagemap-$p && ln -s /proc/self/pagemap /w/pagemap-$p/__main__.py && run pagemap /w/pagemap-$p $p
    mkdir -p /mnt/big-$p && printf ABCDEFG >/mnt/big-$p/__main__.py &&
        truncate -s 3221225472 /mnt/big-$p/__main__.py && run big /mnt/big-$p $p
    # A FIFO holding more than a read takes: what stays, and its block size.
    mkdir -p /w/fifo-$p && cd /w/fifo-$p && mkfifo __main__.py
    exec 3<>__main__.py
    head -c FIFO_BYTES /dev/zero | tr '\0' A >&3
    "/$p" >/tmp/out
    status=$?
    exec 4<__main__.py 3>&-
    echo "@@ fifo $p $status $(stat -c %o __main__.py) $(wc -c <&4) $(od -An -tx1 -v /tmp/out | tr -d ' \n')"
    exec 4<&-
    # The stack limit all but taken by the environment: each size's status
    # and output.
    mkdir -p /w/stack-$p && cd /w/stack-$p && printf ABCDEFG >__main__.py
    x= pad=$(head -c $step /dev/zero | tr '\0' 0) results=
    for size in $(seq 0 $step $limit); do
        (ulimit -s $((limit / 1024)) && export X="$x" && exec "/$p" >/tmp/out)
        results="$results $size:$?:$(od -An -tx1 -v /tmp/out | tr -d ' \n')"
        x=$x$pad
    done
    echo "@@ stack $p$results"
    cd /
done
echo "@@ done"
poweroff -f
)sh";

std::string replace_all(std::string s, const std::string &from, const std::string &to)
{
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

// An initramfs: a cpio archive in the "newc" format the kernel unpacks.
class Cpio {
  public:
    void dir(const std::string &name) { add(name, 040755, ""); }
    void file(const std::string &name, const std::string &data, unsigned mode = 0644)
    {
        for (std::size_t slash = name.find('/', 1); slash != std::string::npos;
             slash = name.find('/', slash + 1))
            if (dirs_.insert(name.substr(0, slash)).second)
                dir(name.substr(0, slash));
        add(name, 0100000 | mode, data);
    }
    std::string finish()
    {
        add("TRAILER!!!", 0, "");
        return out_;
    }

  private:
    void add(const std::string &name, unsigned mode, const std::string &data)
    {
        char header[111];
        std::snprintf(header, sizeof header,
                      "070701%08X%08X%08X%08X%08X%08X%08zX%08X%08X%08X%08X%08zX%08X", ++inode_,
                      mode, 0u, 0u, 1u, 0u, data.size(), 0u, 0u, 0u, 0u, name.size() + 1, 0u);
        out_ += header;
        out_ += name;
        out_ += '\0';
        pad();
        out_ += data;
        pad();
    }
    void pad() { out_.append((4 - out_.size() % 4) % 4, '\0'); }

    std::string out_;
    std::set<std::string> dirs_;
    unsigned inode_ = 0;
};

// Runs a host program to its end and returns its standard output, or throws.
std::string output_of(const std::vector<std::string> &command, const harness::WorkDir &dir)
{
    const harness::Invocation how{.timeout = std::chrono::seconds(60)};
    const harness::Result r = harness::run(command, dir, how);
    if (r.timed_out || !WIFEXITED(r.wait_status) || WEXITSTATUS(r.wait_status) != 0)
        throw std::runtime_error(harness::describe(command, dir, how, r));
    return r.out;
}

// The program interpreter and the libraries a program needs, with theirs. The
// libraries go in /lib and beside the interpreter, where the loader of an ABI
// whose interpreter is in /lib64 looks for them.
struct Added {
    std::set<std::string> files;
    std::set<std::string> library_dirs{"/lib"};
};
void add_loader_and_libraries(Cpio &cpio, const std::string &program, const harness::WorkDir &dir,
                              Added &added)
{
    const std::string elf =
        output_of({HEADPROBE_READELF, "--program-headers", "--dynamic", "--wide", program}, dir);
    std::istringstream lines(elf);
    for (std::string line; std::getline(lines, line);) {
        const auto open = line.find('[');
        const auto close = line.find(']', open);
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string named = line.substr(open + 1, close - open - 1);
        std::vector<std::string> in_guest;
        std::string on_host;
        if (line.find("program interpreter: ") != std::string::npos) {
            // Where the target's C library packages put it: below the sysroot
            // at the path the program names, or in its lib/.
            const std::string path = named.substr(named.find(": ") + 2);
            in_guest.push_back(path);
            added.library_dirs.insert(fs::path(path).parent_path().string());
            on_host = sysroot + path;
            if (!fs::exists(on_host))
                on_host = sysroot + "/lib/" + fs::path(path).filename().string();
        } else if (line.find("(NEEDED)") != std::string::npos) {
            for (const auto &library_dir : added.library_dirs)
                in_guest.push_back(library_dir + "/" + named);
            on_host = sysroot + "/lib/" + named;
            if (!fs::exists(on_host))
                on_host = sysroot + "/lib64/" + named;
        } else {
            continue;
        }
        if (!added.files.insert(in_guest.front()).second)
            continue;
        const std::string data = harness::read_file(fs::canonical(on_host).string());
        if (data.empty())
            throw std::runtime_error(program + " needs " + on_host + ", which is not there");
        for (const auto &path : in_guest)
            cpio.file(path, data, 0755);
        add_loader_and_libraries(cpio, on_host, dir, added);
    }
}

// What the guest printed: each "@@" line, by its first words.
struct Guest {
    std::string console;
    std::map<std::string, std::string> lines; // "case sample headprobe" -> "0 70727..."
    std::vector<std::string> setup;           // the set-up steps it was given: "insmod-ext4", ...
    bool done = false;
};

// The first of a guest root's directories that is there: Debian 13 keeps the
// root's files below usr/.
std::string in_guest_root(const std::vector<std::string> &paths)
{
    for (const auto &path : paths)
        if (fs::exists(guest_root + "/" + path))
            return guest_root + "/" + path;
    throw std::runtime_error(guest_root + " holds none of " + paths.front() + ", " + paths.back() +
                             ": unpack the kernel package and busybox-static there");
}

std::string decode_hex(const std::string &hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const std::string pair = hex.substr(i, 2);
        if (pair.find_first_not_of("0123456789abcdef") != std::string::npos)
            return "(not hexadecimal: " + hex + ")";
        out += static_cast<char>(std::stoi(pair, nullptr, 16));
    }
    return out;
}

Guest boot()
{
    harness::WorkDir dir;
    Cpio cpio;
    for (const char *d : {"/bin", "/dev", "/proc", "/sys", "/tmp", "/modules"})
        cpio.dir(d);
    cpio.file("/bin/busybox", harness::read_file(in_guest_root({"bin/busybox", "usr/bin/busybox"})),
              0755);
    std::string names;
    Added added;
    for (const auto &[name, path] : programs) {
        cpio.file("/" + name, harness::read_file(path), 0755);
        add_loader_and_libraries(cpio, path, dir, added);
        names += " " + name;
    }
    cpio.file("/sample.py", harness::read_file(sample));

    Guest guest;
    std::string kernel;
    fs::path module_dir;
    for (const auto &entry : fs::directory_iterator(guest_root + "/boot"))
        if (entry.path().filename().string().rfind("vmlinu", 0) == 0)
            kernel = entry.path().string();
    for (const auto &entry :
         fs::directory_iterator(in_guest_root({"lib/modules", "usr/lib/modules"})))
        module_dir = entry.path();
    if (kernel.empty() || module_dir.empty())
        throw std::runtime_error(guest_root +
                                 " holds no boot/vmlinu* and lib/modules/*: unpack the "
                                 "kernel package there");
    // busybox's insmod loads a module as it is; the kernel takes no compressed one so.
    std::string loaded;
    for (const auto &m : modules) {
        for (const auto &entry : fs::recursive_directory_iterator(module_dir / "kernel")) {
            const std::string name = entry.path().filename().string();
            std::string module;
            if (name == m + ".ko")
                module = harness::read_file(entry.path().string());
            else if (name == m + ".ko.xz" && std::string(HEADPROBE_XZ).empty())
                throw std::runtime_error(entry.path().string() +
                                         " is compressed, and no xz was found");
            else if (name == m + ".ko.xz")
                module = output_of({HEADPROBE_XZ, "-dc", entry.path().string()}, dir);
            else
                continue;
            cpio.file("/modules/" + m + ".ko", module);
            loaded += " " + m;
            guest.setup.push_back("insmod-" + m);
        }
    }
    guest.setup.push_back("mount-ext4");
    guest.setup.push_back("fixed-addresses");
    const std::string image = dir.path("ext4.img");
    output_of({HEADPROBE_MKE2FS, "-q", "-F", "-t", "ext4", "-b", "4096", image, "16M"}, dir);
    cpio.file("/ext4.img", harness::read_file(image));

    std::string script = replace_all(guest_script, "MODULES", loaded);
    script = replace_all(script, "PROGRAMS", names);
    script = replace_all(script, "FIFO_BYTES", std::to_string(fifo_bytes));
    script = replace_all(script, "LEAST_STACK_LIMIT", std::to_string(least_stack_limit));
    script = replace_all(script, "STACK_LIMIT_PAGES", std::to_string(stack_limit_pages));
    script = replace_all(script, "LEAST_STACK_STEP", std::to_string(least_stack_step));
    script = replace_all(script, "STACK_STEPS_PER_PAGE", std::to_string(stack_steps_per_page));
#ifdef HEADPROBE_LANDING_PAD_PROBE
    cpio.file("/landing_pad_probe", harness::read_file(HEADPROBE_LANDING_PAD_PROBE), 0755);
    script = replace_all(script, "LANDING_PAD_PROBE", "landing_pad_probe");
#else
    script = replace_all(script, "LANDING_PAD_PROBE", "");
#endif
    cpio.file("/init", script, 0755);
    const std::string initrd = dir.path("initrd.cpio");
    {
        std::ofstream f(initrd, std::ios::binary);
        const std::string archive = cpio.finish();
        f.write(archive.data(), static_cast<std::streamsize>(archive.size()));
    }

    std::vector<std::string> command = guest_machine;
    for (const char *word :
         {"-m", "1024", "-smp", "1", "-nic", "none", "-vga", "none", "-display", "none", "-serial",
          "stdio", "-monitor", "none", "-no-reboot", "-kernel"})
        command.push_back(word);
    command.push_back(kernel);
    command.push_back("-initrd");
    command.push_back(initrd);
    command.push_back("-append");
    command.push_back("console=" + guest_console + " panic=-1 quiet");
    const harness::Invocation how{.timeout = std::chrono::seconds(240)};
    const harness::Result r = harness::run(command, dir, how);

    guest.console = replace_all(r.out, "\r", "");
    std::istringstream console(guest.console);
    for (std::string line; std::getline(console, line);) {
        // The console may have begun the line with something of its own.
        const auto marker = line.find("@@ ");
        if (marker == std::string::npos)
            continue;
        std::cout << "guest: " << line.substr(marker + 3) << "\n";
        std::istringstream words(line.substr(marker + 3));
        std::string kind, first, second, rest;
        words >> kind;
        if (kind == "done") {
            guest.done = true;
            continue;
        }
        words >> first;
        if (kind == "case")
            words >> second;
        std::getline(words >> std::ws, rest);
        guest.lines[kind + " " + first + (second.empty() ? "" : " " + second)] = rest;
    }
    if (!guest.done) {
        std::string tail;
        std::istringstream all(guest.console);
        std::vector<std::string> last;
        for (std::string line; std::getline(all, line);)
            last.push_back(line);
        for (std::size_t i = last.size() > 40 ? last.size() - 40 : 0; i < last.size(); ++i)
            tail += last[i] + "\n";
        guest.console =
            harness::describe(command, dir, how, r) + "the console's last lines:\n" + tail;
    }
    return guest;
}

// One boot for all the tests.
const Guest &guest()
{
    static const Guest booted = boot();
    return booted;
}

class OnTheTargetsKernel : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(guest().done) << "the guest did not finish:\n" << guest().console;
    }
};

// The guest set itself up as the cases need: every module it was given
// loaded, in order, and the ext4 image mounted for the file past 2 GiB.
TEST_F(OnTheTargetsKernel, SetsItselfUp)
{
    for (const auto &step : guest().setup) {
        const auto found = guest().lines.find("setup " + step);
        EXPECT_TRUE(found != guest().lines.end() && found->second == "0")
            << "the guest's set-up step " << step
            << (found == guest().lines.end() ? " never ran" : " ended with status " + found->second)
            << "\n"
            << guest().console;
    }
}

// What each program prints in each case, as on every other kernel.
TEST_F(OnTheTargetsKernel, PrintsWhatTheHostReckons)
{
    const std::map<std::string, std::string> cases{
        {"sample", harness::lines(harness::read_file(sample))},
        {"empty", harness::lines("")},
        {"missing", ""},
        {"directory", harness::lines("")},
        {"pagemap", harness::lines(std::string(5, '\0'))},
        {"big", harness::lines("ABCDE")}};
    for (const auto &[program, path] : programs)
        for (const auto &[name, expected] : cases) {
            const auto found = guest().lines.find("case " + name + " " + program);
            if (found == guest().lines.end()) {
                ADD_FAILURE() << program << ", case " << name << ": the guest printed no result";
                continue;
            }
            std::istringstream line(found->second);
            std::string status, hex;
            line >> status >> hex;
            EXPECT_EQ(status, "0") << program << ", case " << name;
            EXPECT_EQ(harness::escape(decode_hex(hex)), harness::escape(expected))
                << program << ", case " << name << "\n"
                << path;
        }
}

// With the stack limit all but taken by the environment, each run prints the
// file's bytes, or nothing with a failing status: never a byte it has as
// missing.
TEST_F(OnTheTargetsKernel, OutOfStackPrintsTheBytesOrNothing)
{
    const std::string want = harness::lines("ABCDE");
    const auto page_line = guest().lines.find("page size");
    ASSERT_NE(page_line, guest().lines.end()) << "the guest did not say its page size";
    const std::size_t page = std::stoul(page_line->second);
    ASSERT_GE(page, 4096u) << "the guest's page size: " << page_line->second;
    for (const auto &[program, path] : programs) {
        const auto found = guest().lines.find("stack " + program);
        ASSERT_NE(found, guest().lines.end()) << "no stack line for " << program;
        std::istringstream runs(found->second);
        int printed = 0, sizes = 0;
        for (std::string run; runs >> run; ++sizes) {
            const auto first = run.find(':'), second = run.find(':', first + 1);
            ASSERT_NE(second, std::string::npos) << program << ": " << run;
            const std::string size = run.substr(0, first);
            const std::string status = run.substr(first + 1, second - first - 1);
            const std::string out = decode_hex(run.substr(second + 1));
            EXPECT_TRUE((status == "0" && out == want) || (status != "0" && out.empty()))
                << program << " with " << size << " bytes of environment and a stack limit of "
                << stack_limit(page) << " bytes: status " << status << ", stdout \""
                << harness::escape(out) << "\"";
            printed += status == "0";
        }
        EXPECT_EQ(sizes, static_cast<int>(stack_limit(page) / stack_step(page) + 1)) << program;
        EXPECT_GT(printed, 0) << program << " printed nothing, not even with no environment";
        EXPECT_LT(printed, sizes) << program << " printed every time: no run reached the limit";
    }
}

#ifdef HEADPROBE_LANDING_PAD_PROBE
// The guest's kernel guards the landing pads, as the native suite shows of this
// machine's: the probe that branches past one dies of SIGILL (status 128 + 4 in
// the guest's shell).
TEST_F(OnTheTargetsKernel, GuardsTheLandingPads)
{
    const auto found = guest().lines.find("landing-pad landing_pad_probe");
    ASSERT_NE(found, guest().lines.end()) << "the guest did not run the landing-pad probe";
    EXPECT_EQ(found->second, std::to_string(128 + SIGILL))
        << "the landing-pad probe was not stopped by SIGILL in the guest (2: its function had no "
           "landing pad): the guest's kernel does not guard its pages";
}
#endif

// A FIFO keeps what a read of the guest's read size leaves, the same for both
// builds.
TEST_F(OnTheTargetsKernel, LeavesTheStreamsRestInAFifo)
{
    for (const auto &[program, path] : programs) {
        const auto found = guest().lines.find("fifo " + program);
        ASSERT_NE(found, guest().lines.end()) << "no FIFO line for " << program;
        std::istringstream line(found->second);
        std::string status, hex;
        long blksize = 0;
        std::size_t rest = 0;
        line >> status >> blksize >> rest >> hex;
        const std::size_t read_size = harness::read_size(blksize);
        EXPECT_EQ(status, "0") << program;
        EXPECT_EQ(harness::escape(decode_hex(hex)), harness::escape(harness::lines("AAAAA")))
            << program;
        EXPECT_EQ(rest, fifo_bytes - read_size)
            << program << " left " << rest << " of " << fifo_bytes
            << " bytes in a FIFO of block size " << blksize;
    }
}

} // namespace
