// SPDX-License-Identifier: MIT
// The default build runs without a C runtime: the kernel loads it alone, nothing
// has to relocate it before _start, and a run costs only the system calls it needs.

#include "harness.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <vector>

#include <elf.h>
#include <sys/wait.h>

namespace {

const std::string program = HEADPROBE_PROGRAM;

template <typename T>
T at(const std::string &image, std::size_t offset)
{
    T value{};
    if (offset + sizeof value <= image.size())
        std::memcpy(&value, image.data() + offset, sizeof value);
    return value;
}

// The parts of the program's ELF file that exec and a loader would look at.
struct Elf {
    Elf64_Ehdr header{};
    std::vector<Elf64_Phdr> segments;
    std::vector<Elf64_Dyn> dynamic; // up to DT_NULL
};

Elf read_elf()
{
    const std::string image = harness::read_file(program);
    Elf elf;
    elf.header = at<Elf64_Ehdr>(image, 0);
    for (unsigned i = 0; i < elf.header.e_phnum; ++i)
        elf.segments.push_back(
            at<Elf64_Phdr>(image, elf.header.e_phoff + i * elf.header.e_phentsize));
    for (const auto &phdr : elf.segments) {
        if (phdr.p_type != PT_DYNAMIC)
            continue;
        for (std::size_t off = phdr.p_offset; off < phdr.p_offset + phdr.p_filesz;
             off += sizeof(Elf64_Dyn)) {
            const auto dyn = at<Elf64_Dyn>(image, off);
            if (dyn.d_tag == DT_NULL)
                break;
            elf.dynamic.push_back(dyn);
        }
    }
    return elf;
}

std::string flags(Elf64_Word f)
{
    std::string s;
    s += f & PF_R ? 'R' : '-';
    s += f & PF_W ? 'W' : '-';
    s += f & PF_X ? 'E' : '-';
    return s;
}

TEST(Freestanding, IsA64BitElfForThisMachine)
{
    const Elf elf = read_elf();
    ASSERT_EQ(std::memcmp(elf.header.e_ident, ELFMAG, SELFMAG), 0) << program << " is not ELF";
    EXPECT_EQ(elf.header.e_ident[EI_CLASS], ELFCLASS64) << "not a 64-bit ELF file";
    // The machine of the build's architecture, from the table the build chose it by.
    EXPECT_EQ(elf.header.e_machine, HEADPROBE_ELF_MACHINE)
        << "built for machine " << elf.header.e_machine;
}

TEST(Freestanding, NeedsNoLoaderLibrariesOrRelocations)
{
    const Elf elf = read_elf();
    for (const auto &phdr : elf.segments)
        EXPECT_NE(phdr.p_type, PT_INTERP) << "has a program interpreter";
    for (const auto &dyn : elf.dynamic) {
        EXPECT_NE(dyn.d_tag, DT_NEEDED) << "needs a shared library";
        // _start applies no relocations, so there must be none to apply.
        for (const Elf64_Sxword size_tag : {DT_RELASZ, DT_RELSZ, DT_PLTRELSZ, DT_RELRSZ})
            if (dyn.d_tag == size_tag)
                EXPECT_EQ(dyn.d_un.d_val, 0u) << "has relocations (tag " << size_tag << ")";
    }
}

// Position independent, so that exec randomises where it goes.
TEST(Freestanding, IsAPositionIndependentExecutable)
{
    const Elf elf = read_elf();
    EXPECT_EQ(elf.header.e_type, ET_DYN) << "ELF type " << elf.header.e_type << ", not ET_DYN";
    bool pie = false;
    for (const auto &dyn : elf.dynamic)
        if (dyn.d_tag == DT_FLAGS_1 && (dyn.d_un.d_val & DF_1_PIE) != 0)
            pie = true;
    EXPECT_TRUE(pie) << "no DF_1_PIE in DT_FLAGS_1: tools take it for a shared library";
}

// One mapping for exec to make, and nothing in it both writable and executable.
TEST(Freestanding, LoadsAsOneReadOnlyExecutableSegment)
{
    const Elf elf = read_elf();
    std::string loads;
    int count = 0;
    for (const auto &phdr : elf.segments) {
        if (phdr.p_type != PT_LOAD)
            continue;
        ++count;
        loads += " " + flags(phdr.p_flags);
        EXPECT_EQ(phdr.p_flags & PF_W, 0u) << "a writable LOAD segment: " << flags(phdr.p_flags);
    }
    EXPECT_EQ(count, 1) << count << " LOAD segments (" << loads << " ), want one";
    EXPECT_EQ(loads, " R-E") << "LOAD segments" << loads << ", want R-E";
}

TEST(Freestanding, StackIsNotExecutable)
{
    const Elf elf = read_elf();
    int stacks = 0;
    for (const auto &phdr : elf.segments) {
        if (phdr.p_type != PT_GNU_STACK)
            continue;
        ++stacks;
        EXPECT_EQ(phdr.p_flags & PF_X, 0u) << "the stack is executable: " << flags(phdr.p_flags);
    }
    EXPECT_EQ(stacks, 1) << "no PT_GNU_STACK: the kernel would make the stack executable";
}

TEST(Freestanding, MakesOnlyTheSystemCallsItNeeds)
{
    harness::WorkDir dir;
    dir.file("__main__.py", "print('hi')\n");
    // Under an emulator, strace would list the emulator's own calls; the emulator
    // lists the program's instead, on standard error, each after a process id,
    // and without the execve that started it.
    const bool emulated = harness::emulated();
    const std::string trace_file = dir.path("../trace");
    std::vector<std::string> command;
    harness::Invocation how;
    int limit = 7;
    if (emulated) {
        command = harness::launch(program);
        command.insert(command.end() - 1, "-strace");
        limit = 6;
    } else {
        if (const auto why = harness::cannot_trace())
            GTEST_SKIP() << *why;
        command = {"/usr/bin/strace"};
        how.args = {"-qq", "-o", trace_file, program};
    }
    const harness::Result r = harness::run(command, dir, how);
    ASSERT_TRUE(WIFEXITED(r.wait_status) && WEXITSTATUS(r.wait_status) == 0)
        << harness::describe(command, dir, how, r);
    EXPECT_EQ(r.out, "70\n72\n69\n6e\n74\n");

    const std::set<std::string> allowed{"execve", "openat", "read",       "close",
                                        "write",  "exit",   "exit_group", "rt_sigprocmask"};
    std::istringstream lines(emulated ? r.err : harness::read_file(trace_file));
    std::string line;
    std::string calls;
    int count = 0;
    while (std::getline(lines, line)) {
        if (emulated)
            line.erase(0, line.find(' ') + 1);
        const std::string name = line.substr(0, line.find('('));
        EXPECT_TRUE(allowed.count(name)) << "unexpected system call: " << line;
        calls += line + "\n";
        ++count;
    }
    EXPECT_LE(count, limit) << calls;
}

// Each read asks for no more than the passes left can use, so a FIFO keeps what
// comes after the fifth byte for whoever reads it next.
TEST(Freestanding, LeavesTheRestInAFifo)
{
    harness::WorkDir dir;
    dir.fifo("__main__.py");
    harness::FifoWriter writer(dir.path("__main__.py"), {"A", "BCDEFGH"},
                               std::chrono::milliseconds(200));
    const harness::Invocation how;
    const auto command = harness::launch(program);
    const harness::Result r = harness::run(command, dir, how);
    EXPECT_TRUE(WIFEXITED(r.wait_status) && WEXITSTATUS(r.wait_status) == 0 &&
                r.out == "41\n42\n43\n44\n45\n" && r.err.empty())
        << harness::describe(command, dir, how, r);
    EXPECT_EQ(writer.unread(), "FGH");
}

} // namespace
