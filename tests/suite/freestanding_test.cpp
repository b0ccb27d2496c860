// SPDX-License-Identifier: MIT
// The default build runs without a C runtime: the kernel loads it alone, nothing
// has to relocate it before _start, and a run costs only the system calls it needs.

#include "harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <type_traits>
#include <vector>

#include <elf.h>
#include <signal.h>
#include <sys/wait.h>

namespace {

const std::string program = HEADPROBE_PROGRAM;

// The row's ELF class and byte order, as its READELF names them ("ELF32, big
// endian, ..."): what the suite knows of the target, whatever machine it is
// itself built for.
const std::string row_readelf = HEADPROBE_ROW_READELF;
const bool row_elf64 = row_readelf.rfind("ELF64, ", 0) == 0;
const bool row_big_endian = row_readelf.find(", big endian, ") != std::string::npos;

using Elf = harness::Elf;
using Phdr = Elf64_Phdr;
using Nhdr = Elf64_Nhdr;

Elf read_elf()
{
    return harness::read_elf(program);
}

// One note of a PT_NOTE or PT_GNU_PROPERTY segment.
struct Note {
    std::string name;
    Elf64_Word type;
    std::string desc;
};

// The notes of a segment: each name and description starts at a multiple of the
// segment's alignment (4 or 8) from the note's start.
std::vector<Note> notes(const Elf &elf, const Phdr &segment)
{
    const auto begin = static_cast<std::size_t>(segment.p_offset);
    const auto end = begin + static_cast<std::size_t>(segment.p_filesz);
    const std::size_t a = segment.p_align < 4 ? 4 : static_cast<std::size_t>(segment.p_align);
    const auto align = [&](std::size_t n) { return (n + a - 1) / a * a; };
    // A note's header is three 32-bit words in either class.
    const auto word = [&](std::size_t at) {
        return static_cast<std::size_t>(elf.number(elf.image, at, sizeof(Elf64_Word)));
    };
    std::vector<Note> out;
    for (std::size_t off = begin; off + sizeof(Nhdr) <= end;) {
        const std::size_t namesz = word(off + offsetof(Nhdr, n_namesz));
        const std::size_t descsz = word(off + offsetof(Nhdr, n_descsz));
        const auto type = static_cast<Elf64_Word>(word(off + offsetof(Nhdr, n_type)));
        const std::size_t desc_at = off + align(sizeof(Nhdr) + namesz);
        if (desc_at + descsz > elf.image.size())
            break;
        out.push_back({elf.image.substr(off + sizeof(Nhdr), namesz), type,
                       elf.image.substr(desc_at, descsz)});
        off += align(desc_at - off + descsz);
    }
    return out;
}

std::string flags(Elf64_Word f)
{
    std::string s;
    s += f & PF_R ? 'R' : '-';
    s += f & PF_W ? 'W' : '-';
    s += f & PF_X ? 'E' : '-';
    return s;
}

TEST(Freestanding, IsAnElfFileForThisMachine)
{
    const Elf elf = read_elf();
    ASSERT_EQ(std::memcmp(elf.header.e_ident, ELFMAG, SELFMAG), 0) << program << " is not ELF";
    EXPECT_EQ(elf.header.e_ident[EI_CLASS], row_elf64 ? ELFCLASS64 : ELFCLASS32)
        << "not a " << (row_elf64 ? 64 : 32) << "-bit ELF file";
    EXPECT_EQ(elf.header.e_ident[EI_DATA], row_big_endian ? ELFDATA2MSB : ELFDATA2LSB)
        << "not " << (row_big_endian ? "big" : "little") << "-endian";
    // The machine of the build's architecture, from the table the build chose it by.
    EXPECT_EQ(elf.header.e_machine, HEADPROBE_ELF_MACHINE)
        << "built for machine " << elf.header.e_machine;
}

// Every program the row builds, headprobe, its portable build and the probes,
// is for the row's machine as readelf names it (the table's READELF): its ELF
// class, byte order and machine, and on 32-bit Arm the float ABI its flags
// name.
TEST(Freestanding, EveryProgramIsForTheRowsMachine)
{
    // "ELF32, little endian, ARM, hard-float": the class, the byte order and the
    // machine, then what the flags must name, if anything.
    const std::string &row = row_readelf;
    std::string wanted = row;
    std::string wanted_flags;
    if (std::count(row.begin(), row.end(), ',') == 3) {
        wanted = row.substr(0, row.rfind(", "));
        wanted_flags = row.substr(row.rfind(", ") + 2);
    }
    harness::WorkDir dir;
    for (const std::string each : {HEADPROBE_ROW_PROGRAMS}) {
        const std::vector<std::string> command{HEADPROBE_READELF, "--file-header", "--wide", each};
        const harness::Result r = harness::run(command, dir, {});
        std::map<std::string, std::string> field;
        std::istringstream header(r.out);
        for (std::string line; std::getline(header, line);) {
            const auto colon = line.find(':');
            const auto name = line.find_first_not_of(' ');
            const auto value = line.find_first_not_of(' ', colon + 1);
            if (colon != std::string::npos && value != std::string::npos)
                field[line.substr(name, colon - name)] = line.substr(value);
        }
        std::string data = field["Data"];
        if (data.rfind("2's complement, ", 0) == 0)
            data.erase(0, sizeof "2's complement, " - 1);
        const std::string got = field["Class"] + ", " + data + ", " + field["Machine"];
        EXPECT_TRUE(got == wanted && field["Flags"].find(wanted_flags) != std::string::npos)
            << each << " is for " << got << " (flags " << field["Flags"] << "), not " << row << "\n"
            << harness::describe(command, dir, {}, r);
    }
}

TEST(Freestanding, NeedsNoLoaderLibrariesOrRelocations)
{
    const Elf elf = read_elf();
    for (const auto &phdr : elf.segments)
        EXPECT_NE(phdr.p_type, PT_INTERP) << "has a program interpreter";
    for (const auto &dyn : elf.dynamic) {
        EXPECT_NE(dyn.d_tag, DT_NEEDED) << "needs a shared library";
        // Packaging tools (rpm) take a GNU hash table as asking for a loader
        // that reads one.
        EXPECT_NE(dyn.d_tag, DT_GNU_HASH) << "has a GNU hash table";
        // _start applies no relocations, so there must be none to apply.
        for (const auto size_tag : {DT_RELASZ, DT_RELSZ, DT_PLTRELSZ, DT_RELRSZ}) {
            if (dyn.d_tag == size_tag) {
                EXPECT_EQ(dyn.d_un.d_val, 0u) << "has relocations (tag " << size_tag << ")";
            }
        }
    }
}

// Position independent, so that exec randomises where it goes; PT_PHDR is how
// tools such as hardening-check tell a PIE from a shared library. Where the
// architecture table links the image at a fixed address instead, it is an
// executable there, with no dynamic section for tools to take it by.
TEST(Freestanding, IsAPositionIndependentExecutableOrAtItsFixedAddress)
{
    const Elf elf = read_elf();
    const auto phdr = std::find_if(elf.segments.begin(), elf.segments.end(),
                                   [](const Phdr &p) { return p.p_type == PT_PHDR; });
    EXPECT_NE(phdr, elf.segments.end()) << "no PT_PHDR";
    const bool dynamic = std::any_of(elf.segments.begin(), elf.segments.end(),
                                     [](const Phdr &p) { return p.p_type == PT_DYNAMIC; });
    const auto fixed_address = static_cast<std::uint64_t>(HEADPROBE_FIXED_ADDRESS);
    if (fixed_address != 0) {
        EXPECT_EQ(elf.header.e_type, ET_EXEC)
            << "ELF type " << elf.header.e_type << ", not ET_EXEC";
        EXPECT_FALSE(dynamic) << "a PT_DYNAMIC: tools take the file for a dynamically linked one";
        for (const auto &p : elf.segments)
            if (p.p_type == PT_LOAD) {
                EXPECT_EQ(p.p_vaddr, fixed_address) << "loaded at 0x" << std::hex << p.p_vaddr;
            }
        return;
    }
    EXPECT_EQ(elf.header.e_type, ET_DYN) << "ELF type " << elf.header.e_type << ", not ET_DYN";
    EXPECT_TRUE(dynamic) << "no PT_DYNAMIC";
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
        loads += ' ';
        loads += flags(phdr.p_flags);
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

// The system calls of a run of `traced_program` in dir, each as the tracer
// printed it, once the run has printed what the file's lines are. Under an
// emulator, strace would list the emulator's own calls; the emulator lists the
// program's instead, on standard error, each after a process id, and without
// the execve that started it.
std::vector<std::string> system_calls(const std::string &traced_program,
                                      const harness::WorkDir &dir,
                                      const std::optional<std::string> &input)
{
    const bool emulated = harness::emulated();
    const std::string trace_file = dir.path("../trace");
    std::vector<std::string> command = harness::launch(traced_program);
    if (emulated)
        command.insert(command.end() - 1, "-strace");
    else
        command = harness::traced(command, trace_file);
    const harness::Invocation how;
    const harness::Result r = harness::run(command, dir, how);
    EXPECT_TRUE(!r.timed_out && WIFEXITED(r.wait_status) && WEXITSTATUS(r.wait_status) == 0 &&
                r.out == (input ? harness::lines(*input) : ""))
        << harness::describe(command, dir, how, r);
    std::istringstream trace(emulated ? r.err : harness::read_file(trace_file));
    std::vector<std::string> calls;
    for (std::string line; std::getline(trace, line);)
        calls.push_back(emulated ? line.substr(line.find(' ') + 1) : line);
    return calls;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string all;
    for (const auto &line : lines)
        all += line + "\n";
    return all;
}

// How the block size is asked for: as the C library asks for a file's status,
// the architecture table says.
const std::string status_call = HEADPROBE_STATUS_CALL;

struct Path : harness::Row {
    std::optional<std::string> input; // nullopt: no __main__.py
    std::vector<std::string> calls;
};

class SystemCalls : public ::testing::TestWithParam<Path> {};

TEST_P(SystemCalls, AreExactlyThoseOfThePath)
{
    const Path &path = GetParam();
    if (!harness::emulated())
        if (const auto why = harness::cannot_trace())
            GTEST_SKIP() << *why;
    harness::WorkDir dir;
    if (path.input)
        dir.file("__main__.py", *path.input);
    std::vector<std::string> want = path.calls;
    if (harness::emulated())
        want.erase(want.begin()); // execve
    const std::vector<std::string> trace = system_calls(program, dir, path.input);
    std::vector<std::string> calls;
    for (const auto &line : trace)
        calls.push_back(line.substr(0, line.find('(')));
    EXPECT_EQ(calls, want) << "the trace:\n" << joined(trace);
    // Where long is 32 bits, the open must ask for large files, or a file past
    // 2 GiB does not open; an emulator on a 64-bit machine opens it all the same.
    if (!row_elf64 && path.input) {
        EXPECT_NE(joined(trace).find("O_LARGEFILE"), std::string::npos) << "the trace:\n"
                                                                        << joined(trace);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SystemCalls,
    ::testing::Values(Path{"FiveBytesRead",
                           "print('hi')\n",
                           {"execve", "openat", "rt_sigprocmask", status_call, "read", "close",
                            "write", "exit_group"}},
                      // The second read finds the end, and no pass after it reads again.
                      Path{"ShortFile",
                           "AB",
                           {"execve", "openat", "rt_sigprocmask", status_call, "read", "read",
                            "close", "write", "exit_group"}},
                      Path{"NoFile", std::nullopt, {"execve", "openat", "exit_group"}}),
    harness::ByName());

// The call that asks for the input's status, the first after its open, with the
// argument the answer goes to left out: its place and content are the
// program's own.
std::string status_query(const std::vector<std::string> &trace)
{
    const std::map<std::string, std::size_t> answer_at{
        {"statx", 4}, {"newfstatat", 2}, {"fstatat64", 2}, {"fstat", 1}, {"fstat64", 1}};
    bool opened = false;
    for (const auto &line : trace) {
        opened = opened || line.find("__main__.py") != std::string::npos;
        const auto found = answer_at.find(line.substr(0, line.find('(')));
        if (!opened || found == answer_at.end())
            continue;
        // The arguments, split at the commas outside braces and quotes.
        std::vector<std::string> args{""};
        int depth = 0;
        bool quoted = false;
        const auto close = line.rfind(')');
        for (std::size_t i = line.find('(') + 1; i < close; ++i) {
            const char c = line[i];
            quoted = c == '"' ? !quoted : quoted;
            depth += quoted ? 0 : (c == '{') - (c == '}');
            if (c == ',' && depth == 0 && !quoted)
                args.emplace_back();
            else
                args.back() += c;
        }
        std::string query = found->first + "(";
        for (std::size_t i = 0; i < args.size(); ++i)
            query += i == found->second ? "" : (i == 0 ? "" : ",") + args[i];
        return query + ")" + line.substr(close + 1);
    }
    return "";
}

// The block size is asked for with the call and the arguments of the portable
// build's C library, which a filter that looks at them, or a kernel that
// answers a narrower mask with less, must see alike. The GNU C library from
// 2.39 on asks a 64-bit kernel fstat(fd) where 2.33 to 2.38 asked
// newfstatat(fd, "", AT_EMPTY_PATH), as the freestanding build does: beside the
// newer library, that is the one difference allowed.
TEST(Freestanding, AsksForTheBlockSizeAsTheCLibraryDoes)
{
    if (const auto not_glibc = harness::not_glibc(HEADPROBE_PORTABLE_PROGRAM))
        GTEST_SKIP() << "the freestanding build asks as the GNU C library does, and " << *not_glibc;
    if (const auto why = harness::c_library_cannot_start())
        GTEST_SKIP() << *why;
    if (!harness::emulated())
        if (const auto why = harness::cannot_trace())
            GTEST_SKIP() << *why;
    harness::WorkDir dir;
    dir.file("__main__.py", "ABCDE");
    const auto ours = system_calls(program, dir, "ABCDE");
    const auto portable = system_calls(HEADPROBE_PORTABLE_PROGRAM, dir, "ABCDE");
    std::string want = status_query(portable);
    EXPECT_NE(want, "") << "the portable build's trace:\n" << joined(portable);
    if (want == "fstat(3) = 0")
        want = R"(newfstatat(3, "", AT_EMPTY_PATH) = 0)";
    EXPECT_EQ(status_query(ours), want) << "the trace:\n"
                                        << joined(ours) << "the portable build's trace:\n"
                                        << joined(portable);
}

} // namespace

namespace {

// What the architecture table says the build's branch protection leaves in the
// program: the feature bits of the property note that the kernel reads through
// PT_GNU_PROPERTY, and the landing pad an indirect branch must land on, which
// the entry code starts with. Where GCC has no branch protection for the
// architecture there is neither, and no PT_GNU_PROPERTY.
#define HEADPROBE_TEXT(x) #x
#define HEADPROBE_STRING(x) HEADPROBE_TEXT(x)
#ifdef HEADPROBE_FEATURES
constexpr Elf64_Word property = HEADPROBE_PROPERTY;
constexpr Elf64_Word features = HEADPROBE_FEATURES;
const char *const feature_names = HEADPROBE_STRING(HEADPROBE_FEATURES);
const std::string landing_pad(HEADPROBE_LANDING_PAD, sizeof HEADPROBE_LANDING_PAD - 1);
#else
constexpr Elf64_Word property = 0;
constexpr Elf64_Word features = 0;
const char *const feature_names = "none: the compiler has no branch protection for this machine";
const std::string landing_pad;
#endif

} // namespace

TEST(Freestanding, MarksItsBranchProtectionForTheKernel)
{
    const Elf elf = read_elf();
    std::vector<const Phdr *> found;
    for (const auto &phdr : elf.segments)
        if (phdr.p_type == PT_GNU_PROPERTY)
            found.push_back(&phdr);
    if (features == 0) {
        // An empty one would make loaders refuse the file.
        EXPECT_EQ(found.size(), 0u) << "a PT_GNU_PROPERTY where the code has no property note";
        return;
    }
    ASSERT_EQ(found.size(), 1u) << "want one PT_GNU_PROPERTY, for " << feature_names;
    Elf64_Word marked = 0;
    for (const auto &note : notes(elf, *found[0])) {
        if (note.name != std::string("GNU", 4) || note.type != NT_GNU_PROPERTY_TYPE_0)
            continue;
        // Properties: type, size, data padded to the size of an address.
        const std::size_t pad = elf.elf64 ? 8 : 4;
        for (std::size_t off = 0; off + 8 <= note.desc.size();) {
            const auto type = elf.number(note.desc, off, sizeof(Elf64_Word));
            const auto size = elf.number(note.desc, off + 4, sizeof(Elf64_Word));
            if (type == property && size >= 4)
                marked =
                    static_cast<Elf64_Word>(elf.number(note.desc, off + 8, sizeof(Elf64_Word)));
            off += 8 + (size + pad - 1) / pad * pad;
        }
    }
    EXPECT_EQ(marked & features, features)
        << "PT_GNU_PROPERTY has features 0x" << std::hex << marked << ", want " << feature_names;
}

TEST(Freestanding, EntryStartsWithALandingPad)
{
    const Elf elf = read_elf();
    if (landing_pad.empty())
        GTEST_SKIP() << "this machine's code has no landing pads: branch protection is "
                     << feature_names;
    std::string first;
    for (const auto &phdr : elf.segments)
        if (phdr.p_type == PT_LOAD && elf.header.e_entry >= phdr.p_vaddr &&
            elf.header.e_entry < phdr.p_vaddr + phdr.p_filesz)
            first = elf.image.substr(
                static_cast<std::size_t>(phdr.p_offset + (elf.header.e_entry - phdr.p_vaddr)),
                landing_pad.size());
    EXPECT_EQ(harness::escape(first), harness::escape(landing_pad))
        << "the entry point does not start with the landing pad";
}

// headprobe's freestanding_main returns 0 on every path, so its status alone
// cannot show that _start passes its result on.
static_assert(HEADPROBE_PROBE_STATUS > 0 && HEADPROBE_PROBE_STATUS < 256,
              "the status probe must return a status headprobe never does, and exit can pass on");
TEST(Freestanding, ExitStatusIsWhatTheEntryPointReturns)
{
    harness::WorkDir dir;
    const auto command = harness::launch(HEADPROBE_STATUS_PROBE);
    const harness::Invocation how;
    const harness::Result r = harness::run(command, dir, how);
    EXPECT_TRUE(!r.timed_out && WIFEXITED(r.wait_status) &&
                WEXITSTATUS(r.wait_status) == HEADPROBE_PROBE_STATUS)
        << "want exit status " << HEADPROBE_PROBE_STATUS << "\n"
        << harness::describe(command, dir, how, r);
}

// The probe writes where the stack pointer was at _start's call. Environments
// of different sizes start it at different places, as far apart as 8 bytes.
TEST(Freestanding, StackIsAlignedAtTheEntryCodesCall)
{
    harness::WorkDir dir;
    const auto command = harness::launch(HEADPROBE_ALIGNMENT_PROBE);
    for (std::size_t size = 0; size < 16 * 8; size += 8) {
        const harness::Invocation how{.env =
                                          std::vector<std::string>{"X=" + std::string(size, '0')}};
        const harness::Result r = harness::run(command, dir, how);
        // The target's unsigned long: as wide as its ELF class, in its byte order.
        const std::size_t word = row_elf64 ? 8 : 4;
        ASSERT_TRUE(!r.timed_out && WIFEXITED(r.wait_status) && WEXITSTATUS(r.wait_status) == 0 &&
                    r.out.size() == word)
            << "want status 0 and an address\n"
            << harness::describe(command, dir, how, r);
        const std::uint64_t at_call = harness::number(r.out, 0, word, row_big_endian);
        EXPECT_EQ(at_call % HEADPROBE_STACK_ALIGNMENT, 0u)
            << "the stack pointer was at 0x" << std::hex << at_call << ", not at the " << std::dec
            << HEADPROBE_STACK_ALIGNMENT << "-byte alignment its ABI wants at _start's call\n"
            << harness::describe(command, dir, how, r);
    }
}

TEST(Freestanding, NoteSegmentCarriesTheBuildId)
{
    const Elf elf = read_elf();
    bool build_id = false;
    for (const auto &phdr : elf.segments)
        if (phdr.p_type == PT_NOTE)
            for (const auto &note : notes(elf, phdr))
                build_id |= note.name == std::string("GNU", 4) && note.type == NT_GNU_BUILD_ID &&
                            !note.desc.empty();
    EXPECT_TRUE(build_id) << "no PT_NOTE holds a GNU build id";
}

#ifdef HEADPROBE_LANDING_PAD_PROBE
// headprobe passing its tests under guarded pages means something only if the
// pages are guarded: a probe built the same way that branches past a landing
// pad must die by SIGILL, where its control, which branches onto the pad,
// exits 0. A processor that guards nothing says so.
TEST(Freestanding, BranchesElsewhereThanALandingPadFault)
{
    harness::WorkDir dir;
    const harness::Invocation how;
    const auto asked = harness::launch(HEADPROBE_GUARDED_PROBE);
    const harness::Result g = harness::run(asked, dir, how);
    ASSERT_TRUE(!g.timed_out && WIFEXITED(g.wait_status) && WEXITSTATUS(g.wait_status) <= 1)
        << "the probe that asks whether " HEADPROBE_GUARDED " did not answer\n"
        << harness::describe(asked, dir, how, g);
    if (WEXITSTATUS(g.wait_status) == 1)
        GTEST_SKIP() << "this processor guards no landing pads: " HEADPROBE_GUARDED " is false";
    const auto control = harness::launch(HEADPROBE_LANDING_PAD_CONTROL);
    const harness::Result c = harness::run(control, dir, how);
    ASSERT_TRUE(!c.timed_out && WIFEXITED(c.wait_status) && WEXITSTATUS(c.wait_status) == 0)
        << "the control, which branches onto the landing pad, did not exit 0 (2: its function "
           "had no landing pad): the probe's fault would not be the pad's\n"
        << harness::describe(control, dir, how, c);
    const auto command = harness::launch(HEADPROBE_LANDING_PAD_PROBE);
    const harness::Result r = harness::run(command, dir, how);
    EXPECT_TRUE(WIFSIGNALED(r.wait_status) && WTERMSIG(r.wait_status) == SIGILL)
        << "the probe was not stopped by SIGILL: landing pads are not enforced\n"
        << harness::describe(command, dir, how, r);
}
#endif
