// SPDX-License-Identifier: MIT
// headprobe_bench: what one run of headprobe costs the program that starts it,
// against two floors built as headprobe is (one that only exits, and one that
// makes headprobe's system calls and nothing else) and against the usual hex
// dumpers.
//
// A round spawns and reaps each program --spawns times in a row, in an order that
// rotates from round to round. Each program's time in a round is divided by the
// floor's time in that same round, and the median of those ratios over --rounds
// rounds is what is reported, so that the drift of a shared machine cancels out.
// Peak RSS is the largest of five readings of each program's own high-water mark,
// taken while it is stopped at its exit: wait4's ru_maxrss would also count the
// spawner's memory from before exec.
//
//   headprobe_bench [--rounds=N] [--spawns=N] [--no-peers] [NAME=PATH ...]
//
// Each NAME=PATH adds a program to measure in the same rounds (another build of
// headprobe, say); it is run with no arguments, as headprobe is. --no-peers
// leaves out the programs on the C library, the portable build and the hex
// dumpers: with them in the rounds the small programs can measure up to a few
// hundredths slower against the floor, so figures near the floor are taken
// without them.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

namespace fs = std::filesystem;

struct Program {
    std::string name;
    std::vector<std::string> argv; // argv[0] is the path
    std::vector<double> ratios;    // to the floor, one a round
    std::vector<double> micros;    // per spawn, one a round
    long peak_rss_kib = -1;
};

std::vector<Program> programs; // programs[0] is the floor
int rounds = 30;
int spawns = 100;

// The file name each peer is given, so that it dumps what headprobe reads.
constexpr char input_name[] = "__main__.py";

std::string find_on_path(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "headprobe_bench: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

// Spawns the program with its output on /dev/null and reaps it. Exits the
// benchmark if the program does not exit with status 0.
void spawn_and_reap(const Program &p, char *const argv[], const posix_spawn_file_actions_t *actions)
{
    pid_t pid;
    const int err = posix_spawn(&pid, argv[0], actions, nullptr, argv, environ);
    if (err != 0) {
        std::fprintf(stderr, "headprobe_bench: cannot start %s: %s\n", argv[0], std::strerror(err));
        std::exit(1);
    }
    int status;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            fail("waitpid");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "headprobe_bench: %s did not exit with status 0\n", p.name.c_str());
        std::exit(1);
    }
}

// Runs the program once under ptrace, stops it as it exits, and returns the VmHWM
// of its own address space in KiB.
long peak_rss_kib(char *const argv[], int devnull)
{
    const pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(126);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        execve(argv[0], argv, environ);
        _exit(127);
    }
    int status;
    if (waitpid(pid, &status, 0) < 0)
        fail("waitpid");
    if (!WIFSTOPPED(status)) { // it should be stopped after exec
        std::fprintf(stderr, "headprobe_bench: %s could not be traced (ptrace refused?)\n",
                     argv[0]);
        std::exit(1);
    }
    if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL) != 0 ||
        ptrace(PTRACE_CONT, pid, nullptr, nullptr) != 0)
        fail("ptrace");
    long kib = -1;
    while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            std::ifstream proc("/proc/" + std::to_string(pid) + "/status");
            for (std::string line; std::getline(proc, line);)
                if (line.rfind("VmHWM:", 0) == 0)
                    kib = std::atol(line.c_str() + 6);
            if (ptrace(PTRACE_CONT, pid, nullptr, nullptr) != 0)
                fail("ptrace");
        } else if (ptrace(PTRACE_CONT, pid, nullptr, WSTOPSIG(status)) != 0) {
            fail("ptrace");
        }
    }
    if (kib < 0) {
        std::fprintf(stderr, "headprobe_bench: no VmHWM read for %s\n", argv[0]);
        std::exit(1);
    }
    return kib;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t mid = v.size() / 2;
    return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

void spawn_rounds()
{
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, devnull, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, devnull, STDERR_FILENO);

    std::vector<std::vector<char *>> argvs;
    for (auto &p : programs) {
        p.ratios.clear();
        p.micros.clear();
        std::vector<char *> argv;
        for (auto &a : p.argv)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        argvs.push_back(argv);
    }

    std::vector<double> seconds(programs.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < programs.size(); ++k) {
            const std::size_t i = (static_cast<std::size_t>(round) + k) % programs.size();
            const auto start = std::chrono::steady_clock::now();
            for (int s = 0; s < spawns; ++s)
                spawn_and_reap(programs[i], argvs[i].data(), &actions);
            seconds[i] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        for (std::size_t i = 0; i < programs.size(); ++i) {
            programs[i].ratios.push_back(seconds[i] / seconds[0]);
            programs[i].micros.push_back(seconds[i] * 1e6 / spawns);
        }
    }
    for (std::size_t i = 0; i < programs.size(); ++i)
        for (int run = 0; run < 5; ++run)
            programs[i].peak_rss_kib =
                std::max(programs[i].peak_rss_kib, peak_rss_kib(argvs[i].data(), devnull));

    posix_spawn_file_actions_destroy(&actions);
    close(devnull);
}

std::string command_line(const Program &p)
{
    std::string s = fs::path(p.argv[0]).filename().string();
    for (std::size_t i = 1; i < p.argv.size(); ++i)
        s += " " + (p.argv[i].find(' ') != std::string::npos ? "'" + p.argv[i] + "'" : p.argv[i]);
    return s;
}

void print_table()
{
    const Program &floor = programs[0];
    std::printf("\n%d rounds of %d spawns; median per round\n\n", rounds, spawns);
    std::printf(
        "| program | command | us per spawn | ratio to floor | peak RSS KiB | RSS - floor |\n");
    std::printf("| --- | --- | ---: | ---: | ---: | ---: |\n");
    for (const auto &p : programs)
        std::printf("| %s | `%s` | %.1f | %.2fx | %ld | %+ld |\n", p.name.c_str(),
                    command_line(p).c_str(), median(p.micros), median(p.ratios), p.peak_rss_kib,
                    p.peak_rss_kib - floor.peak_rss_kib);
}

} // namespace

int main(int argc, char **argv)
{
    programs.push_back({"floor", {HEADPROBE_FLOOR}});
    programs.push_back({"job floor", {HEADPROBE_JOB_FLOOR}});
    programs.push_back({"headprobe", {HEADPROBE_PROGRAM}});

    bool with_peers = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-peers")
            with_peers = false;
        else if (arg.rfind("--rounds=", 0) == 0)
            rounds = std::max(1, std::atoi(arg.c_str() + 9));
        else if (arg.rfind("--spawns=", 0) == 0)
            spawns = std::max(1, std::atoi(arg.c_str() + 9));
        else if (arg[0] != '-' && arg.find('=') != std::string::npos)
            programs.push_back({arg.substr(0, arg.find('=')),
                                {fs::absolute(arg.substr(arg.find('=') + 1)).string()}});
        else {
            std::fprintf(stderr, "usage: headprobe_bench [--rounds=N] [--spawns=N] [--no-peers] "
                                 "[NAME=PATH ...]\n");
            return 2;
        }
    }

#ifdef HEADPROBE_PORTABLE
    if (with_peers)
        programs.push_back({"portable", {HEADPROBE_PORTABLE}});
#endif
    const std::vector<Program> peers{
        {"od", {"od", "-An", "-tx1", "-N5", input_name}},
        {"xxd", {"xxd", "-l", "5", "-p", "-c", "1", input_name}},
        {"hexdump", {"hexdump", "-n", "5", "-e", "1/1 \"%02x\\n\"", input_name}}};
    for (auto peer : peers) {
        const std::string name = peer.argv[0];
        peer.argv[0] = find_on_path(name);
        if (!with_peers)
            continue;
        if (peer.argv[0].empty())
            std::printf("%s is not on PATH: left out\n", name.c_str());
        else
            programs.push_back(peer);
    }

    // Every program reads the same small file, in a directory of the bench's own.
    std::string dir = (fs::temp_directory_path() / "headprobe-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) {
        std::perror("headprobe_bench: work directory");
        return 1;
    }
    std::ofstream input(input_name);
    input << "print(\"hello\")\n";
    input.close();
    if (!input) {
        std::perror("headprobe_bench: writing the input");
        return 1;
    }

    spawn_rounds();
    print_table();

    fs::remove_all(dir);
    return 0;
}
