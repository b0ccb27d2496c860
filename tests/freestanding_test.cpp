// The default build runs without a C runtime: the kernel loads it alone, nothing
// has to relocate it before _start, and a run costs only the system calls it needs.

#include "harness.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>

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

TEST(Freestanding, NeedsNoLoaderLibrariesOrRelocations)
{
    const std::string image = harness::read_file(program);
    ASSERT_GE(image.size(), sizeof(Elf64_Ehdr));
    const auto ehdr = at<Elf64_Ehdr>(image, 0);
    ASSERT_EQ(std::memcmp(ehdr.e_ident, ELFMAG, SELFMAG), 0);
    ASSERT_EQ(ehdr.e_ident[EI_CLASS], ELFCLASS64);

    for (unsigned i = 0; i < ehdr.e_phnum; ++i) {
        const auto phdr = at<Elf64_Phdr>(image, ehdr.e_phoff + i * ehdr.e_phentsize);
        EXPECT_NE(phdr.p_type, PT_INTERP) << "has a program interpreter";
        if (phdr.p_type != PT_DYNAMIC)
            continue;
        for (std::size_t off = phdr.p_offset; off < phdr.p_offset + phdr.p_filesz;
             off += sizeof(Elf64_Dyn)) {
            const auto dyn = at<Elf64_Dyn>(image, off);
            if (dyn.d_tag == DT_NULL)
                break;
            EXPECT_NE(dyn.d_tag, DT_NEEDED) << "needs a shared library";
            // _start applies no relocations, so there must be none to apply.
            for (const Elf64_Sxword size_tag : {DT_RELASZ, DT_RELSZ, DT_PLTRELSZ, DT_RELRSZ})
                if (dyn.d_tag == size_tag)
                    EXPECT_EQ(dyn.d_un.d_val, 0u) << "has relocations (tag " << size_tag << ")";
        }
    }
}

TEST(Freestanding, MakesOnlyTheSystemCallsItNeeds)
{
    if (const auto why = harness::cannot_trace())
        GTEST_SKIP() << *why;
    harness::WorkDir dir;
    dir.file("__main__.py", "print('hi')\n");
    const std::string trace = dir.path("../trace");
    const harness::Invocation how{.args = {"-qq", "-o", trace, program}};
    const harness::Result r = harness::run("/usr/bin/strace", dir, how);
    ASSERT_TRUE(WIFEXITED(r.wait_status) && WEXITSTATUS(r.wait_status) == 0)
        << harness::describe("/usr/bin/strace", dir, how, r);
    EXPECT_EQ(r.out, "70\n72\n69\n6e\n74\n");

    const std::set<std::string> allowed{"execve", "openat", "read",       "close",
                                        "write",  "exit",   "exit_group", "rt_sigprocmask"};
    std::istringstream lines(harness::read_file(trace));
    std::string line;
    std::string calls;
    int count = 0;
    while (std::getline(lines, line)) {
        const std::string name = line.substr(0, line.find('('));
        EXPECT_TRUE(allowed.count(name)) << "unexpected system call: " << line;
        calls += line + "\n";
        ++count;
    }
    EXPECT_LE(count, 7) << calls;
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
    const harness::Result r = harness::run(program, dir, how);
    EXPECT_TRUE(WIFEXITED(r.wait_status) && WEXITSTATUS(r.wait_status) == 0 &&
                r.out == "41\n42\n43\n44\n45\n" && r.err.empty())
        << harness::describe(program, dir, how, r);
    EXPECT_EQ(writer.unread(), "FGH");
}

} // namespace
