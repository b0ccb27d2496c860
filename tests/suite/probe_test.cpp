// SPDX-License-Identifier: MIT
// headprobe run as a child process on files made for each test: what it prints,
// when it stays silent, and that it never writes anywhere else.

#include "harness.hpp"
#include "under_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using harness::Invocation;
using harness::lines;
using harness::Stdout;
using harness::WorkDir;

namespace {

constexpr char input[] = "__main__.py";

// The freestanding build gives up the output at a write of nothing; the C
// library's stream tries again.
const bool freestanding = under_test::freestanding;

// Why the program under test does not read and write as the GNU C library's
// stream does, or nullopt where it does: the freestanding build always does,
// and a portable program where it links that library (libc.so.6), which is
// told from the program itself, not from the C library the suite is built on.
// Rows that hold only for that stream (its buffer's size, its retrying a write
// of nothing) skip on another.
const std::optional<std::string> not_glibc =
    freestanding ? std::nullopt : harness::not_glibc(under_test::program);
#define SKIP_UNLESS_GLIBC(what)                                                                    \
    if (not_glibc)                                                                                 \
    GTEST_SKIP() << "what this row expects is the GNU C library's " what ", and " << *not_glibc
#define SKIP_UNLESS_GLIBC_STREAM() SKIP_UNLESS_GLIBC("stream")

// strace in front of the program, with its options, so that the kernel's
// answers can be faked. "INPUT" in the options stands for the input's full path.
std::vector<std::string> traced(const std::string &program, const WorkDir &dir,
                                std::vector<std::string> options)
{
    const std::string full_input = std::filesystem::canonical(dir.path(input)).string();
    for (auto &o : options)
        if (o == "INPUT")
            o = full_input;
    return harness::traced(harness::launch(program), dir.path("../trace"), options);
}

// A sanitized build's leak checker cannot work under ptrace; the program reads
// no environment, so this one variable is all it gets there.
const Invocation under_strace{.env = std::vector<std::string>{"ASAN_OPTIONS=detect_leaks=0"}};

class Probe : public ::testing::Test {
  protected:
    // A build on the C library cannot run where that library does not start.
    void SetUp() override
    {
        if (!freestanding)
            if (const auto why = harness::c_library_cannot_start())
                GTEST_SKIP() << *why;
    }

    WorkDir dir;
    std::string program = under_test::program;
    // The program as a release builds it, for the faults an unoptimised build
    // hides (code laid out otherwise, calls out of line).
    std::string released = under_test::released;

    // Runs the program in dir and checks the contract of a run.
    ::testing::AssertionResult prints(std::string_view expected, const Invocation &how = {})
    {
        return harness::prints(harness::launch(program), dir, how, expected);
    }
};

// The fixture of a table of cases of type Row. (clang-format's releases
// disagree on where its empty body goes.)
template <typename Row>
// clang-format off
class Table : public Probe, public ::testing::WithParamInterface<Row> {};
// clang-format on

// What the file holds, and the lines that must come of it.
struct Content : harness::Row {
    std::string bytes;
    std::string expected;
};

using Output = Table<Content>;

// The one table that spells out lines: every other test reckons them with
// harness::lines(), which must agree with it.
TEST_P(Output, PrintsFirstFiveBytes)
{
    dir.file(input, GetParam().bytes);
    EXPECT_TRUE(prints(GetParam().expected));
    EXPECT_EQ(harness::escape(lines(GetParam().bytes)), harness::escape(GetParam().expected))
        << "harness::lines() reckons otherwise";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Output,
    ::testing::Values(
        Content{"Empty", "", "ffffffff\nffffffff\nffffffff\nffffffff\nffffffff\n"},
        Content{"TwoBytes", "AB", "41\n42\nffffffff\nffffffff\nffffffff\n"},
        Content{"Boundaries", std::string("\x00\x0a\x7f\x80\xff", 5),
                "0\na\n7f\nffffff80\nffffffff\n"},
        Content{"LongerThanFive", "hello, world\n", "68\n65\n6c\n6c\n6f\n"},
        Content{"Utf8Letter",
                "\xc3\xbc"
                "ber\n",
                "ffffffc3\nffffffbc\n62\n65\n72\n"},
        Content{"LoneFF", "\xff", "ffffffff\nffffffff\nffffffff\nffffffff\nffffffff\n"},
        // Every hexadecimal digit in the high place of a byte and in the low.
        Content{"Digits1", "\x01\x23\x45\x67\x89", "1\n23\n45\n67\nffffff89\n"},
        Content{"Digits2", "\xab\xcd\xef\x10\x32", "ffffffab\nffffffcd\nffffffef\n10\n32\n"},
        Content{"Digits3", "\x54\x76\x98\xba\xdc", "54\n76\nffffff98\nffffffba\nffffffdc\n"},
        Content{"Digits4", "\xfe", "fffffffe\nffffffff\nffffffff\nffffffff\nffffffff\n"},
        Content{"Megabyte", std::string(1 << 20, 'x'), "78\n78\n78\n78\n78\n"}),
    harness::ByName());

// Directories where the file cannot be opened: nothing at all is printed.
struct Layout : harness::Row {
    std::function<void(const WorkDir &)> make;
};

using Silent = Table<Layout>;

TEST_P(Silent, PrintsNothing)
{
    GetParam().make(dir);
    EXPECT_TRUE(prints(""));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Silent,
    ::testing::Values(Layout{"EmptyDirectory", [](const WorkDir &) {}},
                      Layout{"NearNames",
                             [](const WorkDir &d) {
                                 for (const char *name : {"__main__.pyc", "__main__.py~", "main.py",
                                                          "__MAIN__.PY", " __main__.py"})
                                     d.file(name, "ABCDE");
                                 d.dir("__main__");
                             }},
                      Layout{"DanglingSymlink",
                             [](const WorkDir &d) { d.symlink("gone.py", input); }},
                      Layout{"SymlinkLoop", [](const WorkDir &d) { d.symlink(input, input); }}),
    harness::ByName());

TEST_F(Probe, IgnoresFileBesideProgram)
{
    program = dir.copy_program(program, "bin");
    std::ofstream(std::filesystem::path(program).parent_path() / input) << "ABCDE";
    EXPECT_TRUE(prints(""));
}

// As root the child drops to nobody; the readable case shows that the silence comes
// from the file's mode and not from the user's reach.
TEST_F(Probe, SilentOnUnreadableFile)
{
    program = dir.copy_program(program, "bin");
    if (const auto why = harness::cannot_run_unprivileged(program))
        GTEST_SKIP() << *why;
    const Invocation as_user{.unprivileged = true};
    dir.file(input, "ABCDE", 0644);
    EXPECT_TRUE(prints(lines("ABCDE"), as_user));
    dir.file(input, "ABCDE", 0000);
    EXPECT_TRUE(prints("", as_user));
}

// Files that are not plain regular files.
TEST_F(Probe, FollowsSymlinkToFile)
{
    dir.file("real.py", "ABCDEF");
    dir.symlink("real.py", input);
    EXPECT_TRUE(prints(lines("ABCDE")));
}

TEST_F(Probe, DirectoryOpensButEveryReadFails)
{
    dir.dir(input);
    EXPECT_TRUE(prints(lines("")));
}

// On a 32-bit target, a file this large opens only with 64-bit file offsets.
TEST_F(Probe, ReadsAFilePastTwoGiB)
{
    dir.file(input, "ABCDEFG");
    ASSERT_EQ(truncate(dir.path(input).c_str(), off_t{3} << 30), 0) << std::strerror(errno);
    EXPECT_TRUE(prints(lines("ABCDE")));
}

// Kernel files that refuse small reads: the page map takes only whole 8-byte
// entries, and the kernel's log only a buffer that holds a whole record.
TEST_F(Probe, ReadsThePageMap)
{
    dir.symlink("/proc/self/pagemap", input);
    // Page 0 is never mapped: its entry is all zeros.
    EXPECT_TRUE(prints(lines(std::string(5, '\0'))));
}

// Its first record, read as the stream reads it. A full log drops its first
// record for each new one, so a run is held to the first record only when that
// was the same just before and just after it.
TEST_F(Probe, ReadsTheKernelLog)
{
    SKIP_UNLESS_GLIBC_STREAM();
    const auto first_record = [](int &error) {
        std::string record(harness::read_size("/dev/kmsg"), '\0');
        const int fd = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const ssize_t n = fd < 0 ? -1 : read(fd, record.data(), record.size());
        error = errno;
        if (fd >= 0)
            close(fd);
        return record.substr(0, n > 0 ? static_cast<std::size_t>(n) : 0);
    };
    int error = 0;
    if (first_record(error).empty())
        GTEST_SKIP() << "/dev/kmsg gives no record here: " << std::strerror(error);
    dir.symlink("/dev/kmsg", input);
    const auto command = harness::launch(program);
    const Invocation how;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string before = first_record(error);
        const harness::Result r = harness::run(command, dir, how);
        if (first_record(error) != before)
            continue;
        EXPECT_TRUE(!r.timed_out && WIFEXITED(r.wait_status) && WEXITSTATUS(r.wait_status) == 0 &&
                    r.out == lines(before) && r.err.empty())
            << "expected: exit status 0, stdout \"" << harness::escape(lines(before))
            << "\", stderr empty\n"
            << harness::describe(command, dir, how, r);
        return;
    }
    GTEST_SKIP() << "the kernel's log dropped its first record during each of 20 runs";
}

// A FIFO as __main__.py: its bytes come in chunks, with a pause between them,
// and strace may fake the kernel's answers. A short read is not the end of
// input, the file stays open until the fifth byte is in, and what the first
// read does not take stays in the FIFO (`keeps_the_rest`: all past a read of
// harness::read_size(), which depends on the filesystem the FIFO is on).
struct Fifo : harness::Row {
    std::vector<std::string> chunks;
    std::chrono::milliseconds pause;
    std::vector<std::string> strace_options; // none: run untraced
    std::string expected;
    bool keeps_the_rest = false;
    std::vector<int> signals; // sent once the first chunk is taken, while the program waits
    // The block-size query fails, so a read takes the stream's default.
    bool no_block_size = false;
};

// How the C library asks for an open file's block size: with statx where the
// kernel's own stat falls short, falling back to fstatat64 or newfstatat only
// where the kernel has no statx (ENOSYS); elsewhere with newfstatat (or
// fstat), which a refused statx leaves alone. The architecture table says
// which for its rows; elsewhere the program itself tells, whatever the suite
// is built for: statx on 32-bit programs (x32's aside, whose system calls are
// x86-64's) and on loongarch64, which has no newfstatat.
#if defined(HEADPROBE_STATUS_BY_STATX)
const bool status_by_statx = HEADPROBE_STATUS_BY_STATX;
#else
const bool status_by_statx = [] {
    const harness::Elf elf = harness::read_elf(under_test::program);
    if (elf.header.e_machine == EM_LOONGARCH)
        return true;
    return elf.header.e_machine != EM_X86_64 && !elf.elf64;
}();
#endif

// strace options that make every call the block size may be asked with fail
// with `error` (none: succeed), having written an answer all the same: a block
// size of `blksize` where the answer is laid out as on a little-endian machine
// (statx's everywhere; struct stat's on x86-64, AArch64, RISC-V, POWER).
std::vector<std::string> status_answers(std::string_view error, unsigned blksize)
{
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02x", blksize & 0xff);
    const std::string word = std::string(byte) + std::string(14, '0');
    std::string stat; // every 64-bit field of the first 112 bytes is blksize
    for (int i = 0; i < 14; ++i)
        stat += word;
    const std::string statx = "00000000" + word.substr(0, 8); // stx_mask, stx_blksize
    const std::string fail = error.empty() ? "" : ":error=" + std::string(error);
    return {"-P", "INPUT",
            "-e", "inject=statx" + fail + ":poke_exit=@arg5=" + statx,
            "-e", "inject=newfstatat" + fail + ":poke_exit=@arg3=" + stat,
            "-e", "inject=fstat" + fail + ":poke_exit=@arg2=" + stat};
}

// More than the stream's largest buffer, and less than a pipe holds, so that it
// is there at once.
const std::string big_fifo_input = [] {
    std::string s;
    for (std::size_t i = 0; i < 9000; ++i)
        s += static_cast<char>('A' + i % 26);
    return s;
}();

using FromFifo = Table<Fifo>;

TEST_P(FromFifo, ReadsAsAFileWouldBe)
{
    const Fifo &f = GetParam();
    if (f.keeps_the_rest)
        SKIP_UNLESS_GLIBC_STREAM();
    const bool traced_run = !f.strace_options.empty();
    if (traced_run)
        if (const auto why = harness::cannot_trace())
            GTEST_SKIP() << *why;
    dir.fifo(input);
    std::string all;
    for (const auto &chunk : f.chunks)
        all += chunk;
    const std::size_t read =
        f.no_block_size ? harness::read_size(0) : harness::read_size(dir.path(input));
    const std::string kept = f.keeps_the_rest ? all.substr(std::min(all.size(), read)) : "";
    harness::FifoWriter writer(dir.path(input), f.chunks, f.pause);
    if (traced_run)
        EXPECT_TRUE(
            harness::prints(traced(program, dir, f.strace_options), dir, under_strace, f.expected));
    else
        EXPECT_TRUE(prints(f.expected, Invocation{.signals = f.signals, .signal_when = [&writer] {
                                                      return writer.first_chunk_taken();
                                                  }}));
    EXPECT_EQ(harness::escape(writer.unread()), harness::escape(kept))
        << "left in the FIFO, read " << read << " bytes at a time";
}

INSTANTIATE_TEST_SUITE_P(
    Table, FromFifo,
    ::testing::Values(
        Fifo{
            "ShortFirstRead", {"A", "BCDEFGH"}, std::chrono::milliseconds(200), {}, lines("ABCDE")},
        Fifo{"FifthByteComesLate",
             {"ABCD", "E"},
             std::chrono::milliseconds(300),
             {},
             lines("ABCDE")},
        Fifo{"ClosedAfterTwoBytes", {"AB"}, std::chrono::milliseconds(0), {}, lines("AB")},
        // Signals that would end it are blocked once the file is open: a writer
        // that has gone, or a file-size limit reached, while it waits.
        Fifo{"SignalledWhileWaiting",
             {"AB", "CDE"},
             std::chrono::milliseconds(400),
             {},
             lines("ABCDE"),
             false,
             {SIGPIPE, SIGXFSZ}},
        // One read takes a buffer's worth, and the rest stays.
        Fifo{"MoreThanABuffer",
             {big_fifo_input},
             std::chrono::milliseconds(0),
             {},
             lines(big_fifo_input),
             true},
        // And so where statx is refused: by a kernel before 4.11, or by a
        // filter that forbids it.
        Fifo{"MoreThanABufferNoStatx",
             {big_fifo_input},
             std::chrono::milliseconds(0),
             {"-P", "INPUT", "-e", "inject=statx:error=ENOSYS"},
             lines(big_fifo_input),
             true},
        Fifo{"MoreThanABufferStatxForbidden",
             {big_fifo_input},
             std::chrono::milliseconds(0),
             {"-P", "INPUT", "-e", "inject=statx:error=EPERM"},
             lines(big_fifo_input),
             true,
             {},
             status_by_statx},
        // A failed query's answer is no answer, whatever it holds.
        Fifo{"MoreThanABufferQueryFails",
             {big_fifo_input},
             std::chrono::milliseconds(0),
             status_answers("EPERM", 16),
             lines(big_fifo_input),
             true,
             {},
             true}),
    harness::ByName());

// Arguments and environment make no difference, even when they name another file.
TEST_F(Probe, IgnoresArgumentsAndEnvironment)
{
    dir.file(input, "AB\xc3");
    dir.file("other.py", "zzzzz");
    const std::string expected = lines("AB\xc3");
    const std::vector<std::vector<std::string>> arg_lists{
        {},
        {"--help"},
        {"-"},
        {""},
        {"other.py"},
        {"-n", "1", "--", "other.py"},
        std::vector<std::string>(1000, "other.py")};
    for (const auto &args : arg_lists)
        EXPECT_TRUE(prints(expected, Invocation{.args = args}));
    const std::vector<std::vector<std::string>> environments{
        {},
        {"PWD=/nonexistent", "HOME=", "=", "no-equals-sign", "LC_ALL=xx_XX.bogus",
         "POSIXLY_CORRECT=1", "TMPDIR=" + dir.work()}};
    for (const auto &env : environments)
        EXPECT_TRUE(prints(expected, Invocation{.env = env}));
}

// The program under test gets the environment a test gives it and nothing of
// the suite's own: set here, the loader's debugging variable would make the
// portable build's loader (or an emulator's) write to standard error.
TEST_F(Probe, GetsNoneOfTheSuitesEnvironment)
{
    dir.file(input, "ABCDE");
    ASSERT_EQ(setenv("LD_DEBUG", "libs", 1), 0);
    const ::testing::AssertionResult printed = prints(lines("ABCDE"));
    unsetenv("LD_DEBUG");
    EXPECT_TRUE(printed);
}

// With the stack all but taken by the environment, it may not grow to what a
// run needs: the run then dies with nothing printed, as any program does, and
// never prints a byte the file has as missing. Environments from none to past
// the whole stack, in steps finer than a read's buffer, so that some of them
// leave room for the program's frame and not for its buffer. The stack's
// limit is the kernel's (RLIMIT_STACK) natively; under qemu-user, which makes
// the program's stack itself, of a fixed size, it is the emulator's own (-s),
// whose smallest is 32 pages.
TEST_F(Probe, OutOfStackPrintsTheBytesOrNothing)
{
    const std::string bytes = "ABCDEFG";
    dir.file(input, bytes);
    const bool emulated = harness::emulated();
    const unsigned long limit = emulated ? 128 * 1024 : 16 * 1024;
    auto command = harness::launch(released);
    if (emulated)
        command.insert(command.begin() + 1, {"-s", std::to_string(limit)});
    int printed = 0;
    for (std::size_t size = 0; size <= 131000; size += 512) {
        Invocation how{.env = std::vector<std::string>{"X=" + std::string(size, '0')}};
        if (!emulated)
            how.stack_limit = limit;
        const harness::Result r = harness::run(command, dir, how);
        const bool exited_zero =
            !r.timed_out && WIFEXITED(r.wait_status) && WEXITSTATUS(r.wait_status) == 0;
        const bool right = exited_zero && r.out == lines(bytes) && r.err.empty();
        EXPECT_TRUE(right || (!r.timed_out && !exited_zero && r.out.empty()))
            << "want the file's lines and status 0, or nothing and a failing status\n"
            << harness::describe(command, dir, how, r);
        printed += right;
    }
    EXPECT_GT(printed, 0) << "no run printed, not even with an empty environment";
}

// Output that cannot be written, or only in part, changes nothing else: still
// status 0, no message, and no signal ends the run. `kept` is what of the
// output may arrive. `unbuffered`: stdbuf -o0 in front, so that a program on
// the C library writes each line as it prints it, and the first write comes
// before the last read.
struct Sink : harness::Row {
    Invocation how;
    std::string kept;
    bool unbuffered = false;
};

// The ELF class and machine a file is built for, empty if it is not ELF.
std::string elf_machine(const std::string &path)
{
    const std::string header = harness::read_file(path).substr(0, 20);
    return header.size() < 20 ? "" : header.substr(4, 1) + header.substr(18, 2);
}

using Unwritable = Table<Sink>;

TEST_P(Unwritable, StillExitsZero)
{
    const Sink &sink = GetParam();
    dir.file(input, "ABCDE");
    auto command = harness::launch(program);
    if (sink.unbuffered) {
        // stdbuf preloads a library of this machine's into what it starts: a
        // program built for another (32-bit on a 64-bit machine) cannot load it.
        constexpr char stdbuf_library[] = "/usr/libexec/coreutils/libstdbuf.so";
        SKIP_UNLESS_GLIBC_STREAM(); // and its library is built on the GNU C library
        if (harness::emulated())
            GTEST_SKIP() << "stdbuf cannot reach a program under an emulator";
        if (elf_machine(stdbuf_library) != elf_machine(program))
            GTEST_SKIP() << "stdbuf's " << stdbuf_library << " is not built for the machine of "
                         << program;
        command.insert(command.begin(), {"/usr/bin/stdbuf", "-o0"});
    }
    EXPECT_TRUE(harness::prints(command, dir, sink.how, sink.kept));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Unwritable,
    ::testing::Values(Sink{"DevFull", {.out = Stdout::dev_full}, ""},
                      Sink{"ReaderGone", {.out = Stdout::broken_pipe}, ""},
                      // A sanitizer's runtime must come first, and stdbuf's library does.
                      Sink{
                          "ReaderGoneUnbuffered",
                          {.env = std::vector<std::string>{"ASAN_OPTIONS=verify_asan_link_order=0"},
                           .out = Stdout::broken_pipe},
                          "",
                          true},
                      Sink{"File", {.out = Stdout::file}, lines("ABCDE")},
                      Sink{"FileSizeLimitZero", {.out = Stdout::file, .file_size_limit = 0}, ""},
                      Sink{"FileSizeLimitTen",
                           {.out = Stdout::file, .file_size_limit = 10},
                           lines("ABCDE").substr(0, 10)}),
    harness::ByName());

// Faults the kernel could give, injected by strace into the program's own system
// calls. Reads are faulted only on the input, so that the C library's loader is
// left alone.
// "The write" is write or writev, whichever the stream flushes with.
struct Fault : harness::Row {
    std::vector<std::string> strace_args; // "INPUT" stands for the input's full path
    std::string expected;
    bool glibc_stream_only = false;
};

using Injected = Table<Fault>;

TEST_P(Injected, Fault)
{
    if (GetParam().glibc_stream_only)
        SKIP_UNLESS_GLIBC_STREAM();
    if (const auto why = harness::cannot_trace())
        GTEST_SKIP() << *why;
    dir.file(input, "ABCDEFG");
    EXPECT_TRUE(harness::prints(traced(program, dir, GetParam().strace_args), dir, under_strace,
                                GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Injected,
    ::testing::Values(
        // A failed read is one missing byte; the next pass reads again.
        Fault{"FirstReadFails",
              {"-P", "INPUT", "-e", "inject=read:error=EIO:when=1"},
              lines("ABCD", 1)},
        // A block size of 0, as some filesystems give, is none: the read takes
        // the stream's default.
        Fault{"NoBlockSize", status_answers("", 0), lines("ABCDE")},
        // A read of 0 bytes is the end for good, whatever the file still holds.
        Fault{"FirstReadFindsTheEnd",
              {"-P", "INPUT", "-e", "inject=read:retval=0:when=1"},
              lines("")},
        // A short write is carried on from where it stopped.
        Fault{"FirstWriteShort",
              {"-e", "trace=write,writev", "-e", "inject=write,writev:retval=3:when=1"},
              lines("ABCDE").substr(3)},
        // A write that says it wrote more than it was given (a tracer may)
        // ends the output: taken at its word, the rest would lie past it.
        // The GNU C library's stream stops too; musl's goes on past the gap.
        Fault{"FirstWriteTooLong",
              {"-e", "trace=write,writev", "-e", "inject=write,writev:retval=44:when=1"},
              "",
              true},
        // A write of nothing ends the output, as an error does: trying again
        // could spin for ever. The GNU C library's stream tries again, and its
        // second write goes through.
        Fault{"FirstWriteWritesNothing",
              {"-e", "trace=write,writev", "-e", "inject=write,writev:retval=0:when=1"},
              freestanding ? "" : lines("ABCDE"),
              true}),
    harness::ByName());

// Where the kernel refuses to end the process (a seccomp filter may), the run
// ends the thread, the only one, with the same status, as the GNU C library's
// _exit does in Debian 12 and musl's does; where it refuses that too, the run
// still ends there, by a fault, as the GNU C library's does (musl's asks again
// for ever). The GNU C library's newer _exit (Debian 13's) faults at once, so
// a program on it ends either way where only exit_group is refused. Either way
// it has printed its lines once and nothing else. Under an emulator the refusals are
// the host's, which the emulator passes on to the program, and which it may
// report on standard error. A sanitizer's runtime would catch the fault and
// then fail to end the run itself: it is told to leave it alone.
struct Refusal : harness::Row {
    std::vector<std::string> strace_args;
    bool exits_zero;
};

const Invocation fault_unhandled{
    .env = std::vector<std::string>{"ASAN_OPTIONS=detect_leaks=0:handle_segv=0"}};

using RefusedExit = Table<Refusal>;

TEST_P(RefusedExit, EndsTheRun)
{
    if (!GetParam().exits_zero)
        SKIP_UNLESS_GLIBC("_exit");
    if (const auto why = harness::cannot_trace())
        GTEST_SKIP() << *why;
    dir.file(input, "ABCDEFG");
    const auto command = traced(released, dir, GetParam().strace_args);
    const harness::Result r = harness::run(command, dir, fault_unhandled);
    const bool exited_zero = WIFEXITED(r.wait_status) && WEXITSTATUS(r.wait_status) == 0;
    const bool ended = GetParam().exits_zero
                           ? exited_zero || (!freestanding && WIFSIGNALED(r.wait_status))
                           : WIFSIGNALED(r.wait_status);
    EXPECT_TRUE(!r.timed_out && ended && r.out == lines("ABCDE") &&
                (harness::emulated() || r.err.empty()))
        << "want the lines once, nothing on standard error, and the run ended "
        << (!GetParam().exits_zero ? "by a signal"
            : freestanding         ? "with status 0"
                                   : "with status 0, or by the C library's fault")
        << "\n"
        << harness::describe(command, dir, fault_unhandled, r);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedExit,
    ::testing::Values(Refusal{"ExitGroup", {"-e", "inject=exit_group:error=EPERM:when=1"}, true},
                      Refusal{
                          "ExitGroupAndExit", {"-e", "inject=exit_group,exit:error=EPERM"}, false}),
    harness::ByName());

// A caller may start headprobe with descriptors closed (`<&-`, `>&-`, `2>&-`):
// the input then takes the lowest free one, 0 or 1 or 2, and is read all the
// same. With standard output closed nothing can be written, and the run still
// ends with status 0; the input, then descriptor 1, is never written.
struct Descriptors : harness::Row {
    Invocation how;
    bool prints_lines;
};

using ClosedAtStart = Table<Descriptors>;

TEST_P(ClosedAtStart, ReadsTheFileAsUsual)
{
    const std::string bytes = "AB\xc3";
    dir.file(input, bytes);
    const std::string p = dir.path(input);
    const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), old_times, 0), 0);

    EXPECT_TRUE(prints(GetParam().prints_lines ? lines(bytes) : "", GetParam().how));

    struct stat st = {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, old_times[1].tv_sec) << "the input was written";
    EXPECT_EQ(harness::escape(harness::read_file(p)), harness::escape(bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClosedAtStart,
    ::testing::Values(Descriptors{"Stdin", {.closed = {.in = true}}, true},
                      Descriptors{"Stdout", {.out = Stdout::closed}, false},
                      Descriptors{"Stderr", {.closed = {.err = true}}, true},
                      Descriptors{"All", {.out = Stdout::closed, .closed = {true, true}}, false}),
    harness::ByName());

} // namespace
