// SPDX-License-Identifier: MIT
// Black-box harness: a scratch directory to run headprobe in, and a way to run it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <elf.h>

namespace harness {

// A fresh directory tree under the system's temporary directory, removed with the
// object. The program runs in work(); the tree is open to every user, so that an
// unprivileged child can reach what the test puts there.
class WorkDir {
  public:
    WorkDir();
    ~WorkDir();
    WorkDir(const WorkDir &) = delete;
    WorkDir &operator=(const WorkDir &) = delete;

    const std::string &work() const { return work_; }
    std::string path(std::string_view name) const { return work_ + "/" + std::string(name); }

    // Each of these makes an entry in work(), or fails the test.
    void file(std::string_view name, std::string_view bytes, unsigned mode = 0644) const;
    void symlink(std::string_view target, std::string_view name) const;
    void dir(std::string_view name) const;
    void fifo(std::string_view name) const;

    // A new directory `name` for programs the test copies or writes, under the
    // build tree rather than the system's temporary directory, which may not let
    // programs run (mounted noexec). Removed with the object.
    std::string program_dir(std::string_view name);

    // Copies an executable into program_dir(dir) and returns the new path.
    std::string copy_program(const std::string &program, std::string_view dir);

    // One line per entry of work(): type, mode, size and where a link points.
    std::string listing() const;

  private:
    std::string base_;
    std::string work_;
    std::string programs_; // made on first use
};

// Where the child's standard output goes. broken_pipe is a pipe whose reader has
// gone; file is a new file beside work(), read back into Result::out.
enum class Stdout { pipe, closed, dev_full, broken_pipe, file };

// Standard input and error may be closed too, as a caller's `<&-` or `2>&-`
// leaves them; otherwise stdin is /dev/null and stderr a pipe read into
// Result::err.
struct Closed {
    bool in = false;
    bool err = false;
};

// The child starts as a shell or a process spawner would start it: every signal
// at its default disposition and none blocked, whatever this process has.
struct Invocation {
    std::vector<std::string> args; // after argv[0]
    // The child's whole environment: none unless the test sets one, so that
    // nothing of the suite's own (a packager's LD_PRELOAD, say) reaches it.
    std::vector<std::string> env;
    Stdout out = Stdout::pipe;
    Closed closed{};
    std::optional<unsigned long> file_size_limit; // RLIMIT_FSIZE in bytes
    // RLIMIT_STACK in bytes, with the addresses not randomised (setarch -R), so
    // that where the stack ends repeats from run to run.
    std::optional<unsigned long> stack_limit;
    bool unprivileged = false; // as nobody, when started as root
    std::chrono::seconds timeout{10};
    // Sent to the child, in order, as a caller's kill would be, once
    // signal_when says so (at once, if it is empty).
    std::vector<int> signals;
    std::function<bool()> signal_when;
};

struct Result {
    const char *stdout_was = ""; // the name of the kind of standard output
    int wait_status = 0;
    bool timed_out = false;
    std::string out;
    std::string err;
};

// The command that starts a program of this build: the program itself, or in a
// cross build the emulator followed by the program.
std::vector<std::string> launch(const std::string &program);

// Whether programs of this build run under an emulator.
bool emulated();

// Runs command, with how.args after it, in dir.work() and waits for it; a run past
// its timeout is killed with everything it started. command[0] is a full path.
Result run(const std::vector<std::string> &command, const WorkDir &dir, const Invocation &how);

// The contract of every run: command ends by itself with status 0, writes
// exactly `expected` to standard output and nothing to standard error. On
// failure the message shows what was expected and describe()'s account.
::testing::AssertionResult prints(const std::vector<std::string> &command, const WorkDir &dir,
                                  const Invocation &how, std::string_view expected);

// The command, the directory listing and both streams, for a failure message.
std::string describe(const std::vector<std::string> &command, const WorkDir &dir,
                     const Invocation &how, const Result &result);

// Why `program` cannot be run as nobody here, or nullopt when it can. Found by
// trying: a child that drops to nobody and reports whether that worked and
// whether it may then execute the program (a build tree below a private home
// directory is out of its reach).
std::optional<std::string> cannot_run_unprivileged(const std::string &program);

// Why strace cannot trace a program here (no ptrace in a container, say), or
// nullopt when it can. Found by tracing /bin/true.
std::optional<std::string> cannot_trace();

// Why the row's C library does not start where the suite runs programs on it,
// or nullopt where it does: found by running a probe on that library, and only
// under an emulator (where this machine runs the row's programs itself, that
// library is its own, and a program that fails on it fails its cases).
std::optional<std::string> c_library_cannot_start();

// Why `program` does not link the GNU C library (libc.so.6, or libc.so.6.1
// where its ABI names it so), or nullopt where it does: told from the
// program's own DT_NEEDED, not from the C library the suite is built on.
std::optional<std::string> not_glibc(const std::string &program);

// An unsigned number of `size` bytes at `offset` of `bytes`, big-endian or
// little-endian; 0 where it would run past the end.
std::uint64_t number(std::string_view bytes, std::size_t offset, std::size_t size, bool big_endian);

// The parts of an ELF file that exec and a loader look at, read as the file's
// own class and byte order say (its e_ident), whatever machine the suite is
// built for, and held as the 64-bit layout holds them. Empty for a file that
// is not ELF.
struct Elf {
    std::string image;
    bool elf64 = false;
    bool big_endian = false;
    Elf64_Ehdr header{};
    std::vector<Elf64_Phdr> segments;
    std::vector<Elf64_Dyn> dynamic; // up to DT_NULL

    // A number in the file's byte order.
    std::uint64_t number(std::string_view bytes, std::size_t offset, std::size_t size) const
    {
        return harness::number(bytes, offset, size, big_endian);
    }
};
Elf read_elf(const std::string &path);

// How much either build reads at a time from the file at path, as the C
// library's stream does: its block size (st_blksize) where that is less than
// the stream's 8192-byte default buffer, else the default. Whatever a FIFO
// holds past one read stays for its next reader.
std::size_t read_size(const std::string &path);
// The same for a file whose block size is st_blksize.
std::size_t read_size(long st_blksize);

// What headprobe prints for a file whose first bytes these are: `missing_first`
// missing bytes (failed reads), then a line for each byte, then "ffffffff" for
// each byte short of five.
std::string lines(std::string_view bytes, std::size_t missing_first = 0);

// strace, writing its trace to trace_file, with options, in front of command.
std::vector<std::string> traced(const std::vector<std::string> &command,
                                const std::string &trace_file,
                                const std::vector<std::string> &options = {});

// A row of a table of cases: its name names the test and is what a failure
// prints of it.
struct Row {
    const char *name;
};
std::ostream &operator<<(std::ostream &os, const Row &row);
struct ByName {
    template <typename T>
    std::string operator()(const ::testing::TestParamInfo<T> &info) const
    {
        return info.param.name;
    }
};

// The whole content of a file, or "" if it cannot be read.
std::string read_file(const std::string &path);

// Bytes as a C string literal body: printable ASCII as is, the rest escaped.
std::string escape(std::string_view bytes);

// Writes chunks into the FIFO at path once a reader has opened it, sleeping for
// pause between them, then closes it. Gives up if no reader comes within 10 s,
// or once unread() is called, when the program has ended.
// It holds a read end of its own from then on, so that what the program left in
// the FIFO can still be read afterwards.
class FifoWriter {
  public:
    FifoWriter(std::string path, std::vector<std::string> chunks, std::chrono::milliseconds pause);
    ~FifoWriter();
    FifoWriter(const FifoWriter &) = delete;
    FifoWriter &operator=(const FifoWriter &) = delete;

    // Waits until all chunks are written, then returns the bytes nobody has read.
    std::string unread();

    // Whether the reader has taken all of the first chunk and so waits for the
    // next. The writer waits for that (10 s at most) before its first pause.
    bool first_chunk_taken() const { return first_taken_; }

  private:
    void finish();
    int keep_fd_ = -1; // the read end held, once a reader has come
    std::atomic<bool> first_taken_{false};
    std::atomic<bool> run_over_{false}; // the program has ended: no reader will come
    std::thread thread_;
};

} // namespace harness
