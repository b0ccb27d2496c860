// SPDX-License-Identifier: MIT
#include "harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harness {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

namespace {

// The unprivileged user and group an unreadable file is tried as.
constexpr uid_t nobody_uid = 65534;
constexpr gid_t nobody_gid = 65534;

[[noreturn]] void fail_setup(const std::string &what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Used for calls made in the test process. The forked children end with _exit instead, because an
// exception there would unwind a second copy of the test runner.
void check(bool ok, const std::string &what)
{
    if (!ok)
        fail_setup(what);
}

// The pointers borrow the strings' own storage, so `strings` must outlive the result and stay
// unchanged until execve has read it. The closing null is what execve needs to find the end: two
// strings give three entries.
std::vector<char *> c_strings(std::vector<std::string> &strings)
{
    std::vector<char *> out;
    for (auto &s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Gives up root for nobody, groups first; async-signal-safe.
bool drop_to_nobody()
{
    // The order matters: once setuid has given up root, setgroups and setgid would be refused. A
    // failure part way leaves the process half changed, so callers exit on false.
    return setgroups(0, nullptr) == 0 && setgid(nobody_gid) == 0 && setuid(nobody_uid) == 0;
}

// In the child between fork and exec: async-signal-safe calls only. The child
// leads a process group of its own, so that a run past its deadline can be
// killed whole: the program and any tracer or emulator in front of it.
[[noreturn]] void exec_child(const char *dir, int out_fd, int err_fd, const Invocation &how,
                             char *const argv[], char *const envp[])
{
    // The new group's number equals the child's pid, which is what lets reap() address the group
    // as -pid. A setup step that fails in the child shows up as exit status 126, not as an
    // exception in the parent.
    if (setpgid(0, 0) != 0 || chdir(dir) != 0)
        _exit(126);
    // A test runner may have ignored or blocked signals (SIGPIPE, often); exec
    // would pass that on, and the program's own handling would go untested.
    for (int sig = 1; sig < NSIG; ++sig)
        signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    if (sigprocmask(SIG_SETMASK, &none, nullptr) != 0)
        _exit(126);
    // Soft and hard limit are set alike, so an unprivileged program cannot raise its limit again.
    // A write past the limit raises SIGXFSZ, whose default action was restored above.
    if (how.file_size_limit) {
        const rlimit limit{*how.file_size_limit, *how.file_size_limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(126);
    }
    // Both settings survive exec. Without address randomisation the layout of the stack stays the
    // same from run to run, so a result close to the limit can be repeated.
    if (how.stack_limit) {
        const rlimit limit{*how.stack_limit, *how.stack_limit};
        if (setrlimit(RLIMIT_STACK, &limit) != 0 || personality(ADDR_NO_RANDOMIZE) < 0)
            _exit(126);
    }
    // For a closed stdout out_fd is -1, which dup2 would refuse. In the other cases the copy dup2
    // makes lacks the close-on-exec flag, so it reaches the program although the original was
    // opened with O_CLOEXEC.
    if (how.out == Stdout::closed)
        close(STDOUT_FILENO);
    else if (dup2(out_fd, STDOUT_FILENO) < 0)
        _exit(126);
    if (how.closed.err)
        close(STDERR_FILENO);
    else if (dup2(err_fd, STDERR_FILENO) < 0)
        _exit(126);
    // Standard input is /dev/null, not whatever the test runner was given; set
    // last, since with the runner's own stdin closed a pipe above may have been
    // descriptor 0.
    if (how.closed.in) {
        // An open takes the lowest free number, so the next file opened in this process becomes
        // descriptor 0.
        close(STDIN_FILENO);
    } else {
        // Opened without O_CLOEXEC, because it may land on descriptor 0 itself and must then
        // survive exec. On any other number it is copied to 0 and the spare is closed.
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd < 0)
            _exit(126);
        if (null_fd != STDIN_FILENO && (dup2(null_fd, STDIN_FILENO) < 0 || close(null_fd) != 0))
            _exit(126);
    }
    // Nor any the test runner left open without close-on-exec (a kernel without
    // close_range leaves them, which changes nothing the tests look at).
    close_range(3, ~0U, 0);
    // Dropped last, so the setup above still has the test process's rights and only the exec and
    // the program go without them. A runner that is not root has nothing to drop.
    if (how.unprivileged && geteuid() == 0 && !drop_to_nobody())
        _exit(126);
    // There is no PATH search, and a relative argv[0] is looked up from `dir`, since chdir has
    // already happened. execve returns only on failure, reported as 127 to tell it from the 126 of
    // a failed setup.
    execve(argv[0], argv, envp);
    _exit(127);
}

// What run() gives the child as standard output: the descriptor it gets (-1 for
// none), the end this process reads (-1 if it reads none) and the kind's name.
struct Output {
    // A string literal in each case of make_stdout, so the pointer stays valid after the Output is
    // gone.
    const char *name;
    int child_fd = -1;
    int read_fd = -1;
};

// The caller owns the descriptors returned. They are close-on-exec, so only the copies exec_child
// makes with dup2 reach the program.
Output make_stdout(Stdout kind, const std::string &file)
{
    int ends[2];
    switch (kind) {
    case Stdout::pipe:
        check(pipe2(ends, O_CLOEXEC) == 0, "pipe");
        return {"pipe", ends[1], ends[0]};
    case Stdout::closed:
        return {"closed"};
    case Stdout::dev_full: {
        // Opening and closing this device succeed, but a write to it fails with ENOSPC, as on a
        // full disk.
        const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
        check(fd >= 0, "open /dev/full");
        return {"/dev/full", fd};
    }
    case Stdout::broken_pipe:
        check(pipe2(ends, O_CLOEXEC) == 0, "pipe");
        // Closed before the fork, so neither process holds a reading end and the child's first
        // write meets a broken pipe.
        close(ends[0]);
        return {"a pipe whose reader has gone", ends[1]};
    case Stdout::file: {
        // read_fd stays -1 here: run() does not poll a file but reads it back by name once the
        // child has ended.
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        check(fd >= 0, "open " + file);
        return {"a file", fd};
    }
    }
    throw std::logic_error("no such kind of standard output");
}

// Reaps pid, or at the deadline kills its process group and then reaps it.
// Returns whether it had to kill.
bool reap(pid_t pid, clock::time_point deadline, int &status)
{
    for (;;) {
        // The child is looked at before the clock, so one that has already ended counts as
        // finished even if the deadline has passed by now. A result of 0 means it is still
        // running.
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return false;
        check(got == 0 || errno == EINTR, "waitpid");
        if (clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The minus sign addresses the whole group. SIGKILL cannot be caught or ignored, so the wait
    // below can block without a deadline of its own.
    kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0)
        check(errno == EINTR, "waitpid");
    return true;
}

} // namespace

WorkDir::WorkDir()
{
    // mkdtemp replaces the X characters in place, so it needs a writable string, and `pattern`
    // holds the real name afterwards.
    std::string pattern = (fs::temp_directory_path() / "headprobe-test-XXXXXX").string();
    check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    base_ = pattern;
    // Programs run one level below the base. That leaves a place beside the working directory for
    // run()'s "../stdout", which listing() then does not show.
    work_ = base_ + "/work";
    // mkdtemp creates the directory with mode 0700, which would keep a program running as nobody
    // from reaching its working directory.
    check(chmod(base_.c_str(), 0755) == 0, "chmod " + base_);
    check(mkdir(work_.c_str(), 0755) == 0, "mkdir " + work_);
}

WorkDir::~WorkDir()
{
    // The error_code overload is used because a destructor must not throw; whatever cannot be
    // removed is left behind.
    std::error_code ignored;
    fs::remove_all(base_, ignored);
    if (!programs_.empty())
        fs::remove_all(programs_, ignored);
}

void WorkDir::file(std::string_view name, std::string_view bytes, unsigned mode) const
{
    const std::string p = path(name);
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the stream is tested only after it: a write that fails at the
    // flush would otherwise go unnoticed.
    f.close();
    check(bool(f), "write " + p);
    // chmod is not subject to the umask, so the file gets exactly `mode`. It comes after the
    // writing because the mode may forbid writing.
    check(chmod(p.c_str(), mode) == 0, "chmod " + p);
}

void WorkDir::symlink(std::string_view target, std::string_view name) const
{
    // The target is stored as given and need not exist, so dangling links and loops can be made.
    check(::symlink(std::string(target).c_str(), path(name).c_str()) == 0, "symlink " + path(name));
}

void WorkDir::dir(std::string_view name) const
{
    check(mkdir(path(name).c_str(), 0755) == 0, "mkdir " + path(name));
}

void WorkDir::fifo(std::string_view name) const
{
    check(mkfifo(path(name).c_str(), 0644) == 0, "mkfifo " + path(name));
}

std::string WorkDir::program_dir(std::string_view name)
{
    // Created on the first call and shared by later ones. An empty programs_ also tells the
    // destructor that there is no second tree to remove.
    if (programs_.empty()) {
        const std::string root = HEADPROBE_PROGRAM_ROOT;
        fs::create_directories(root);
        std::string pattern = root + "/run-XXXXXX";
        check(mkdtemp(pattern.data()) != nullptr, "mkdtemp " + pattern);
        // Stored before the chmod, so that the destructor still removes the directory if the chmod
        // throws.
        programs_ = pattern;
        check(chmod(programs_.c_str(), 0755) == 0, "chmod " + programs_);
    }
    const std::string d = programs_ + "/" + std::string(name);
    // Asking twice for the same name throws, since mkdir refuses a directory that exists.
    check(mkdir(d.c_str(), 0755) == 0, "mkdir " + d);
    return d;
}

std::string WorkDir::copy_program(const std::string &program, std::string_view dir)
{
    const std::string to = program_dir(dir) + "/" + fs::path(program).filename().string();
    fs::copy_file(program, to);
    // Readable and executable by others too, so that the copy can also be started as nobody.
    fs::permissions(to, fs::perms(0755));
    return to;
}

std::string WorkDir::listing() const
{
    std::vector<std::string> lines;
    for (const auto &entry : fs::directory_iterator(work_)) {
        struct stat st = {};
        const std::string p = entry.path().string();
        // lstat describes a link itself, not its target. An entry that cannot be examined still
        // gets a line, marked with a question mark.
        if (lstat(p.c_str(), &st) != 0) {
            lines.push_back("?  " + entry.path().filename().string());
            continue;
        }
        const char type = S_ISREG(st.st_mode)    ? '-'
                          : S_ISDIR(st.st_mode)  ? 'd'
                          : S_ISLNK(st.st_mode)  ? 'l'
                          : S_ISFIFO(st.st_mode) ? 'p'
                                                 : '?';
        char mode[8];
        // The mask leaves at most four octal digits, so the buffer is large enough; a plain file
        // of 12 bytes called a reads "- 0644 12 a".
        std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
        std::string line = std::string(1, type) + " " + mode + " " + std::to_string(st.st_size) +
                           " " + escape(entry.path().filename().string());
        if (S_ISLNK(st.st_mode))
            line += " -> " + escape(fs::read_symlink(entry.path()).string());
        lines.push_back(line);
    }
    // A directory is iterated in no fixed order; sorting makes two listings comparable. As the
    // type letter comes first, entries are grouped by type.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto &l : lines)
        out += "  " + l + "\n";
    return out.empty() ? "  (empty)\n" : out;
}

namespace {

// The emulator's command line, empty in a native build.
const std::vector<std::string> emulator{HEADPROBE_EMULATOR};

} // namespace

std::vector<std::string> launch(const std::string &program)
{
    // The emulator's words come first, so in an emulated build the emulator is what gets executed
    // and `program` is its argument. In a native build the result is the program alone.
    std::vector<std::string> command = emulator;
    command.push_back(program);
    return command;
}

bool emulated()
{
    return !emulator.empty();
}

Result run(const std::vector<std::string> &command, const WorkDir &dir, const Invocation &how)
{
    // These copies and pointer arrays are built before the fork, since the child may not allocate
    // memory. They are copies because execve takes pointers to non-const characters.
    std::vector<std::string> args = command;
    args.insert(args.end(), how.args.begin(), how.args.end());
    std::vector<std::string> env_strings = how.env;
    std::vector<char *> argv = c_strings(args);
    std::vector<char *> envp = c_strings(env_strings);

    int err_pipe[2];
    check(pipe2(err_pipe, O_CLOEXEC) == 0, "pipe");
    const std::string out_file = dir.path("../stdout");
    const Output output = make_stdout(how.out, out_file);
    const int out_fd = output.child_fd;

    const pid_t pid = fork();
    check(pid >= 0, "fork");
    if (pid == 0)
        exec_child(dir.work().c_str(), out_fd, err_pipe[1], how, argv.data(), envp.data());

    // The parent must give up its writing ends, or the pipes would never report end of file and
    // the loop below would wait until the deadline.
    if (out_fd >= 0)
        close(out_fd);
    close(err_pipe[1]);

    Result result;
    result.stdout_was = output.name;
    struct Stream {
        int fd;
        std::string *to;
    };
    std::vector<Stream> open_streams{{err_pipe[0], &result.err}};
    if (output.read_fd >= 0)
        open_streams.push_back({output.read_fd, &result.out});
    const auto started = clock::now();
    const auto deadline = started + how.timeout;
    // With no signals to send, this counts as done from the start. If both streams end before
    // signal_when turns true, the loop ends and the signals are never sent.
    bool signalled = how.signals.empty();
    while (!open_streams.empty()) {
        // Without a signal_when the signals go out in the first round. They go to the child alone,
        // not to its group; as it has not been reaped yet, its pid cannot belong to another
        // process.
        if (!signalled && (!how.signal_when || how.signal_when())) {
            for (const int sig : how.signals)
                kill(pid, sig);
            signalled = true;
        }
        // Until the signals are sent, look again every few milliseconds.
        const auto until =
            signalled ? deadline : std::min(deadline, clock::now() + std::chrono::milliseconds(2));
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now());
        // Whole milliseconds are counted, so 0.4 ms before the deadline is 0 and ends the loop. A
        // 2 ms slice that has run out does not: it polls once without waiting and goes round
        // again.
        if (left.count() <= 0 && until == deadline)
            break;
        std::vector<pollfd> fds;
        for (const auto &s : open_streams)
            fds.push_back({s.fd, POLLIN, 0});
        // A negative timeout would make poll wait without limit, hence the floor of 0.
        const auto wait_ms = std::max<std::chrono::milliseconds::rep>(left.count(), 0);
        if (poll(fds.data(), fds.size(), static_cast<int>(wait_ms)) < 0) {
            check(errno == EINTR, "poll");
            continue;
        }
        // Going backwards keeps fds and open_streams in step: erasing entry 1 leaves entry 0 where
        // it was, while going forwards would shift entries not yet visited.
        for (std::size_t i = fds.size(); i-- > 0;) {
            // Any event counts, not just POLLIN: a writer that closes without data gives POLLHUP,
            // and the read below then returns 0 and retires the stream.
            if (fds[i].revents == 0)
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                open_streams[i].to->append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                open_streams.erase(open_streams.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    // Reached with streams still open only at the deadline. What was read up to then stays in the
    // result.
    for (const auto &s : open_streams)
        close(s.fd);
    // The same deadline covers the wait, so a program that closes its outputs and runs on is
    // stopped as well.
    result.timed_out = reap(pid, deadline, result.wait_status);
    if (how.out == Stdout::file) {
        // Read only after the child has been reaped, when it can write no more.
        result.out = read_file(out_file);
        unlink(out_file.c_str());
    }
    return result;
}

// An empty result means it can be done; otherwise the text says why not. cannot_trace,
// c_library_cannot_start and not_glibc answer in the same way.
std::optional<std::string> cannot_run_unprivileged(const std::string &program)
{
    if (geteuid() != 0)
        return std::nullopt; // the child runs as this user, who is unprivileged already
    const pid_t pid = fork();
    check(pid >= 0, "fork");
    if (pid == 0) {
        // Needed by reap(), which kills by process group at the deadline.
        setpgid(0, 0);
        if (!drop_to_nobody())
            _exit(1);
        // access checks the real user, which setuid changed along with the effective one. The
        // child answers by exit status: 0 may execute, 2 may not, 1 could not become nobody. _exit
        // keeps it from flushing the runner's copied output buffers.
        _exit(access(program.c_str(), X_OK) == 0 ? 0 : 2);
    }
    int status;
    // The exit status has a meaning only if the child exited by itself, so WIFEXITED is tested
    // first. A timeout or a death by signal is reported like a refused change of user.
    if (reap(pid, clock::now() + std::chrono::seconds(10), status) || !WIFEXITED(status) ||
        WEXITSTATUS(status) == 1)
        return "this machine does not let root become uid " + std::to_string(nobody_uid);
    if (WEXITSTATUS(status) != 0)
        return "uid " + std::to_string(nobody_uid) + " may not execute " + program +
               " (a directory above it is closed to others)";
    return std::nullopt;
}

std::vector<std::string> traced(const std::vector<std::string> &command,
                                const std::string &trace_file,
                                const std::vector<std::string> &options)
{
    // Writing the trace to a file leaves stderr to the traced program, whose output tests compare.
    // The options must precede the command, since strace takes what follows the program's name as
    // that program's arguments.
    std::vector<std::string> out{"/usr/bin/strace", "-qq", "-o", trace_file};
    out.insert(out.end(), options.begin(), options.end());
    out.insert(out.end(), command.begin(), command.end());
    return out;
}

std::optional<std::string> cannot_trace()
{
    WorkDir dir;
    const std::vector<std::string> command = traced({"/bin/true"}, "/dev/null");
    const Result r = run(command, dir, {});
    // strace passes on the exit status of the program it traces, so 0 shows that both worked. If
    // strace cannot be executed at all, exec_child's 127 ends up in the message below, with an
    // empty stderr.
    if (!r.timed_out && WIFEXITED(r.wait_status) && WEXITSTATUS(r.wait_status) == 0)
        return std::nullopt;
    return "strace cannot trace /bin/true here: " + escape(r.err);
}

std::optional<std::string> c_library_cannot_start()
{
    // The probe runs once per process: a static local is initialised on the first call, and later
    // calls return the stored answer.
    static const std::optional<std::string> why = []() -> std::optional<std::string> {
        if (!emulated())
            return std::nullopt;
        WorkDir dir;
        const auto command = launch(HEADPROBE_C_LIBRARY_PROBE);
        const Result r = run(command, dir, {});
        // Exiting is not enough, as a failed exec also ends in an exit, with 127. The status must
        // be the one the probe is known to return.
        if (!r.timed_out && WIFEXITED(r.wait_status) &&
            WEXITSTATUS(r.wait_status) == HEADPROBE_PROBE_STATUS)
            return std::nullopt;
        const std::string status = std::to_string(HEADPROBE_PROBE_STATUS);
        return "not run: the row's C library does not start under its emulator here (a program "
               "on it that exits " +
               status + " did not):\n" + describe(command, dir, {}, r);
    }();
    return why;
}

// The bytes 01 02 give 0x0102 = 258 when big_endian and 0x0201 = 513 otherwise. `size` may be at
// most 8, or the leading bytes are shifted out.
std::uint64_t number(std::string_view bytes, std::size_t offset, std::size_t size, bool big_endian)
{
    std::uint64_t value = 0;
    // A field beyond the end reads as 0 instead of failing, and read_elf relies on that for
    // truncated files.
    if (offset + size > bytes.size())
        return 0;
    // The most significant byte is taken first in either order. The cast to unsigned char stops a
    // byte such as 0xff from being sign-extended over the bits already collected.
    for (std::size_t i = 0; i < size; ++i)
        value = value << 8 |
                static_cast<unsigned char>(bytes[offset + (big_endian ? i : size - 1 - i)]);
    return value;
}

// A member of an ELF structure of the file's class, at `base`.
#define HEADPROBE_FIELD(base, type, member)                                                        \
    (elf.elf64 ? elf.number(image, (base) + offsetof(Elf64_##type, member),                        \
                            sizeof(Elf64_##type::member))                                          \
               : elf.number(image, (base) + offsetof(Elf32_##type, member),                        \
                            sizeof(Elf32_##type::member)))

// Reads either class and byte order into the 64-bit structures, so that callers need only one
// form. Only the header fields assigned here are filled in.
Elf read_elf(const std::string &path)
{
    Elf elf;
    // HEADPROBE_FIELD uses the names `elf` and `image`, so both must exist under these names
    // wherever it is expanded.
    const std::string &image = elf.image = read_file(path);
    // A missing, short or foreign file returns here with its bytes in `image` but no segments and
    // no dynamic entries. The size test also protects the memcpy below.
    if (image.size() < EI_NIDENT || image.compare(0, SELFMAG, ELFMAG) != 0)
        return elf;
    elf.elf64 = image[EI_CLASS] == ELFCLASS64;
    elf.big_endian = image[EI_DATA] == ELFDATA2MSB;
    Elf64_Ehdr &h = elf.header;
    std::memcpy(h.e_ident, image.data(), EI_NIDENT);
    h.e_type = static_cast<Elf64_Half>(HEADPROBE_FIELD(0, Ehdr, e_type));
    h.e_machine = static_cast<Elf64_Half>(HEADPROBE_FIELD(0, Ehdr, e_machine));
    h.e_entry = HEADPROBE_FIELD(0, Ehdr, e_entry);
    h.e_phoff = HEADPROBE_FIELD(0, Ehdr, e_phoff);
    h.e_phentsize = static_cast<Elf64_Half>(HEADPROBE_FIELD(0, Ehdr, e_phentsize));
    h.e_phnum = static_cast<Elf64_Half>(HEADPROBE_FIELD(0, Ehdr, e_phnum));
    for (unsigned i = 0; i < h.e_phnum; ++i) {
        // The step is the entry size the file states, not the size of the structure: with e_phoff
        // 64 and e_phentsize 56, entry 2 is at 176. An entry past the end of the file becomes
        // zeros and is still added.
        const std::size_t at = static_cast<std::size_t>(h.e_phoff) + i * std::size_t{h.e_phentsize};
        Elf64_Phdr p{};
        p.p_type = static_cast<Elf64_Word>(HEADPROBE_FIELD(at, Phdr, p_type));
        p.p_flags = static_cast<Elf64_Word>(HEADPROBE_FIELD(at, Phdr, p_flags));
        p.p_offset = HEADPROBE_FIELD(at, Phdr, p_offset);
        p.p_vaddr = HEADPROBE_FIELD(at, Phdr, p_vaddr);
        p.p_filesz = HEADPROBE_FIELD(at, Phdr, p_filesz);
        p.p_memsz = HEADPROBE_FIELD(at, Phdr, p_memsz);
        p.p_align = HEADPROBE_FIELD(at, Phdr, p_align);
        elf.segments.push_back(p);
    }
    const std::size_t dyn_size = elf.elf64 ? sizeof(Elf64_Dyn) : sizeof(Elf32_Dyn);
    for (const auto &p : elf.segments) {
        if (p.p_type != PT_DYNAMIC)
            continue;
        const auto begin = static_cast<std::size_t>(p.p_offset);
        const auto end = begin + static_cast<std::size_t>(p.p_filesz);
        // Besides the segment's end, the end of the file stops this loop: beyond it the tag reads
        // as 0, which is DT_NULL.
        for (std::size_t off = begin; off + dyn_size <= end; off += dyn_size) {
            Elf64_Dyn dyn{};
            // The tag is signed, in the class's width.
            const std::uint64_t tag = HEADPROBE_FIELD(off, Dyn, d_tag);
            // A 32-bit tag of 0xffffffff has to become -1; widened directly it would be 4294967295
            // and match no negative tag.
            dyn.d_tag = elf.elf64 ? static_cast<Elf64_Sxword>(tag)
                                  : static_cast<Elf32_Sword>(static_cast<std::uint32_t>(tag));
            // d_val and d_ptr share the union's storage, so this one read serves both numbers and
            // addresses.
            dyn.d_un.d_val = HEADPROBE_FIELD(off, Dyn, d_un);
            if (dyn.d_tag == DT_NULL)
                break;
            elf.dynamic.push_back(dyn);
        }
    }
    return elf;
}

#undef HEADPROBE_FIELD

namespace {

// The shared libraries an ELF program names (DT_NEEDED), empty for a static
// one or a file that is not ELF.
std::vector<std::string> needed_libraries(const Elf &elf)
{
    // Where in the file an address of the loaded image is.
    const auto file_offset = [&](std::uint64_t address) -> std::size_t {
        // With p_vaddr 0x400000 and p_offset 0x1000, address 0x400010 is at 0x1010 in the file.
        // p_filesz is the bound, not p_memsz, because memory beyond it is zero-filled and has no
        // bytes in the file.
        for (const auto &p : elf.segments)
            if (p.p_type == PT_LOAD && address >= p.p_vaddr && address < p.p_vaddr + p.p_filesz)
                return static_cast<std::size_t>(address - p.p_vaddr + p.p_offset);
        // An address in no loaded segment gives the image's size, which makes the bounds test at
        // the end of the function reject every name.
        return elf.image.size();
    };
    std::vector<std::uint64_t> names;
    std::uint64_t strings = 0;
    // DT_NEEDED holds an offset into the string table, and DT_STRTAB may come after it, so the
    // offsets are collected first and resolved once the table's address is known.
    for (const auto &dyn : elf.dynamic) {
        if (dyn.d_tag == DT_NEEDED)
            names.push_back(dyn.d_un.d_val);
        if (dyn.d_tag == DT_STRTAB)
            strings = dyn.d_un.d_ptr;
    }
    std::vector<std::string> out;
    const std::size_t table = file_offset(strings);
    for (const auto name : names)
        if (table + name < elf.image.size())
            out.push_back(elf.image.c_str() + table + name);
    return out;
}

} // namespace

std::optional<std::string> not_glibc(const std::string &program)
{
    // A static program or a file that is not ELF names no library, so it too is reported as not
    // using glibc.
    const auto needed = needed_libraries(read_elf(program));
    // Its name is libc.so.6.1 on alpha and ia64.
    for (const char *glibc : {"libc.so.6", "libc.so.6.1"})
        if (std::find(needed.begin(), needed.end(), glibc) != needed.end())
            return std::nullopt;
    std::string names;
    for (const auto &n : needed)
        names += (names.empty() ? "" : " ") + n;
    return program + " names " + (names.empty() ? "no shared library" : names) +
           ", not the GNU C library's libc.so.6 (or libc.so.6.1)";
}

std::size_t read_size(long st_blksize)
{
    constexpr std::size_t stream_default = 8192; // BUFSIZ
    // Only a smaller block size replaces the default: 4096 gives 4096, while 65536, 0 or a
    // negative value gives 8192.
    if (st_blksize > 0 && static_cast<std::size_t>(st_blksize) < stream_default)
        return static_cast<std::size_t>(st_blksize);
    return stream_default;
}

std::size_t read_size(const std::string &path)
{
    struct stat st = {};
    // If stat fails, 0 is passed on, which selects the default size.
    return read_size(stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_blksize) : 0L);
}

// Always five lines: `missing_first` absent positions, then the bytes, then absent ones again. The
// bytes 41 80 with missing_first 1 give ffffffff, 41, ffffff80, ffffffff, ffffffff.
std::string lines(std::string_view bytes, std::size_t missing_first)
{
    std::string out;
    for (std::size_t i = 0; i < 5; ++i) {
        if (i < missing_first || i - missing_first >= bytes.size()) {
            out += "ffffffff\n";
            continue;
        }
        const auto byte = static_cast<unsigned char>(bytes[i - missing_first]);
        char line[16];
        // A byte from 0x80 up is printed as a negative char widened to int would be, and a smaller
        // one without leading zeros: 0x05 is "5". A present 0xff thus looks the same as an absent
        // byte.
        std::snprintf(line, sizeof line, "%s%x\n", byte >= 0x80 ? "ffffff" : "", byte);
        out += line;
    }
    return out;
}

std::ostream &operator<<(std::ostream &os, const Row &row)
{
    return os << row.name;
}

std::string read_file(const std::string &path)
{
    // A file that cannot be opened gives an empty string, not an error, so callers cannot tell it
    // from an empty file.
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string escape(std::string_view bytes)
{
    std::string out;
    for (const char byte : bytes) {
        // Without the cast a byte from 0x80 up could be negative, and %02x would print it with
        // leading f digits that do not fit in `hex`.
        const auto c = static_cast<unsigned char>(byte);
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        default:
            if (c >= 0x20 && c < 0x7f) {
                out += static_cast<char>(c);
            } else {
                // Holds a backslash, an x, two digits and the closing NUL: a zero byte becomes
                // \x00.
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            }
        }
    }
    return out;
}

// Call it while `dir` still exists: the listing shows the directory as it is now, after the run,
// not as it was before.
std::string describe(const std::vector<std::string> &command, const WorkDir &dir,
                     const Invocation &how, const Result &result)
{
    std::ostringstream s;
    s << "command:";
    if (how.unprivileged)
        s << " (as nobody)";
    for (const auto &word : command)
        s << " " << word;
    for (const auto &a : how.args)
        s << " \"" << escape(a) << "\"";
    if (how.args.size() > 8)
        s << "  [" << how.args.size() << " arguments]";
    std::size_t bytes = 0;
    for (const auto &e : how.env)
        bytes += e.size() + 1;
    s << "\nenvironment: " << how.env.size() << " entries, " << bytes << " bytes";
    if (how.closed.in)
        s << "\nstdin: closed";
    if (how.closed.err)
        s << "\nstderr: closed";
    s << "\nstdout: " << result.stdout_was;
    if (how.file_size_limit)
        s << "\nfile size limit: " << *how.file_size_limit << " bytes";
    if (how.stack_limit)
        s << "\nstack limit: " << *how.stack_limit << " bytes, addresses not randomised";
    if (!how.signals.empty()) {
        s << "\nsignals sent while it waits:";
        for (const int sig : how.signals)
            s << " " << sig;
    }
    s << "\nin " << dir.work() << ":\n" << dir.listing();
    // Tested first, because a killed run's wait status would otherwise be shown as a death by
    // signal.
    if (result.timed_out)
        s << "timed out after " << how.timeout.count() << " s, killed\n";
    else if (WIFEXITED(result.wait_status))
        s << "exit status " << WEXITSTATUS(result.wait_status) << "\n";
    else if (WIFSIGNALED(result.wait_status))
        s << "killed by signal " << WTERMSIG(result.wait_status) << "\n";
    s << "stdout: \"" << escape(result.out) << "\"\n";
    s << "stderr: \"" << escape(result.err) << "\"\n";
    return s.str();
}

::testing::AssertionResult prints(const std::vector<std::string> &command, const WorkDir &dir,
                                  const Invocation &how, std::string_view expected)
{
    // The command runs just once, and a failure is described from that same result. Anything at
    // all on stderr makes the check fail, even with the right output and status.
    const Result r = run(command, dir, how);
    if (!r.timed_out && WIFEXITED(r.wait_status) && WEXITSTATUS(r.wait_status) == 0 &&
        r.out == expected && r.err.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "expected: exit status 0, stdout \"" << escape(expected) << "\", stderr empty\n"
           << describe(command, dir, how, r);
}

FifoWriter::FifoWriter(std::string path, std::vector<std::string> chunks,
                       std::chrono::milliseconds pause)
    : thread_([this, path = std::move(path), chunks = std::move(chunks), pause] {
          // Should no reader be left, write fails with EPIPE here instead of
          // raising SIGPIPE at the whole test process.
          sigset_t pipe_signal;
          // The mask is set inside the thread and so affects this thread alone; the rest of the
          // test process handles SIGPIPE as before.
          sigemptyset(&pipe_signal);
          sigaddset(&pipe_signal, SIGPIPE);
          pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
          // Opening for writing without a reader fails with ENXIO; poll for the reader
          // so that a program that never opens the FIFO cannot hang the test, and
          // stop once the program has ended without opening it.
          const auto deadline = clock::now() + std::chrono::seconds(10);
          int fd;
          while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
              if (errno != ENXIO || run_over_ || clock::now() > deadline)
                  return;
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          // Clears O_NONBLOCK, which was needed only for the open. A write larger than the room in
          // the pipe now waits for the reader instead of failing with EAGAIN or stopping short.
          fcntl(fd, F_SETFL, 0);
          // A reading end of our own, used to ask how much is still queued and to keep unread
          // bytes after the program has closed its end. It is opened only now, since earlier it
          // would itself count as the reader being waited for.
          keep_fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
          for (std::size_t i = 0; i < chunks.size(); ++i) {
              if (i == 1) {
                  // The pause begins once the reader has the first chunk, however
                  // slowly it started (an emulator on a busy machine).
                  const auto given_up = clock::now() + std::chrono::seconds(10);
                  int left = 0;
                  while (ioctl(keep_fd_, FIONREAD, &left) == 0 && left > 0 && !run_over_ &&
                         clock::now() < given_up)
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  // Bytes still queued mean that the wait ended early, through its time limit or
                  // the end of the run.
                  first_taken_ = left == 0;
              }
              if (i > 0)
                  std::this_thread::sleep_for(pause);
              if (write(fd, chunks[i].data(), chunks[i].size()) < 0)
                  break;
          }
          close(fd);
      })
{
}

void FifoWriter::finish()
{
    // Set before the join, so that the loops waiting for a reader stop at once instead of running
    // out their 10 seconds. The joinable test allows repeated calls, as from unread() and then the
    // destructor.
    run_over_ = true;
    if (thread_.joinable())
        thread_.join();
}

std::string FifoWriter::unread()
{
    // Once the thread has ended its writing end is closed, so it adds no more bytes and is not
    // using keep_fd_. Reading takes the bytes out of the pipe, so a second call does not return
    // them again.
    finish();
    std::string out;
    char buf[4096];
    ssize_t n;
    while (keep_fd_ >= 0 && (n = read(keep_fd_, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    return out;
}

FifoWriter::~FifoWriter()
{
    // The join must come first: the thread still uses keep_fd_ while it runs, and destroying a
    // joinable std::thread would terminate the process.
    finish();
    if (keep_fd_ >= 0)
        close(keep_fd_);
}

} // namespace harness
