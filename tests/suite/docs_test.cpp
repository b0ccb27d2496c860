// SPDX-License-Identifier: MIT
// The docs say what is true: each `console` example of the README, run against
// the program under test, prints what it shows, and every path into the
// repository that the README, the guide and the man page name is there.

#include "harness.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

const std::string source_dir = HEADPROBE_SOURCE_DIR;

// What a copy of the sources leaves out: the repository itself, build
// directories, and this build's tree wherever it is (a distribution's build
// puts it inside the sources, as obj-TRIPLET), which the suite writes to as it
// runs.
bool left_out(const std::string &top_entry)
{
    const fs::path binary = fs::path(HEADPROBE_BINARY_DIR).lexically_relative(source_dir);
    return top_entry == ".git" || top_entry.rfind("build", 0) == 0 ||
           (!binary.empty() && *binary.begin() == top_entry);
}

// One `$ command` of an example and the lines that follow it.
struct Step {
    int line;
    std::string command;
    std::string output;
};

// The examples of a Markdown file: each block fenced as ```KIND (console, or
// text for the README's first screen), as its steps.
std::vector<std::vector<Step>> examples(const std::string &markdown,
                                        const std::string &kind = "console")
{
    std::vector<std::vector<Step>> blocks;
    std::istringstream in(markdown);
    bool inside = false;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!inside) {
            if (line == "```" + kind) {
                inside = true;
                blocks.emplace_back();
            }
        } else if (line.rfind("```", 0) == 0) {
            inside = false;
        } else if (line.rfind("$ ", 0) == 0) {
            blocks.back().push_back({number, line.substr(2), ""});
        } else if (!blocks.back().empty()) {
            blocks.back().back().output += line + "\n";
        }
    }
    return blocks;
}

// A word in single quotes for the shell, whatever bytes it holds.
std::string shell_quoted(const std::string &word)
{
    std::string out = "'";
    for (const char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The files of a copy of the sources and what each holds, build directories
// and the repository itself aside.
std::map<std::string, std::string> tree(const fs::path &top)
{
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string relative = it->path().lexically_relative(top).string();
        if (it.depth() == 0 && left_out(relative)) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() || it->is_symlink())
            files[relative] = it->is_symlink() ? "-> " + fs::read_symlink(it->path()).string()
                                               : harness::read_file(it->path().string());
    }
    return files;
}

// Runs the steps in order, in one shell in dir.work(), with `headprobe` on PATH
// running the program under test: each prints what it shows and ends with
// status 0, and nothing is written to standard error.
void runs_as_shown(const std::vector<std::vector<Step>> &blocks, harness::WorkDir &dir)
{
    const std::string bin = dir.program_dir("bin");
    std::ofstream wrapper(bin + "/headprobe");
    wrapper << "#!/bin/sh\nexec";
    for (const auto &word : harness::launch(HEADPROBE_PROGRAM))
        wrapper << " " << shell_quoted(word);
    wrapper << " \"$@\"\n";
    wrapper.close();
    fs::permissions(bin + "/headprobe", fs::perms(0755));

    // After each step, a record separator and its status.
    std::vector<const Step *> steps;
    std::string script;
    for (const auto &block : blocks)
        for (const auto &step : block) {
            steps.push_back(&step);
            script += step.command + "\nprintf '\\036%d\\036' \"$?\"\n";
        }
    const std::vector<std::string> command{"/bin/sh", "-c", script};
    const harness::Invocation how{.env =
                                      std::vector<std::string>{"PATH=" + bin + ":/usr/bin:/bin"}};
    const harness::Result r = harness::run(command, dir, how);
    ASSERT_TRUE(!r.timed_out && WIFEXITED(r.wait_status) && WEXITSTATUS(r.wait_status) == 0)
        << harness::describe(command, dir, how, r);
    EXPECT_EQ(harness::escape(r.err), "") << "the examples wrote to standard error";
    std::size_t at = 0;
    for (const Step *step : steps) {
        const auto mark = r.out.find('\036', at);
        const auto end = mark == std::string::npos ? mark : r.out.find('\036', mark + 1);
        if (end == std::string::npos) {
            ADD_FAILURE() << "README.md:" << step->line << ": the shell never got to "
                          << step->command << "\n"
                          << harness::describe(command, dir, how, r);
            break;
        }
        EXPECT_EQ(harness::escape(r.out.substr(at, mark - at)), harness::escape(step->output))
            << "README.md:" << step->line << ": " << step->command;
        EXPECT_EQ(r.out.substr(mark + 1, end - mark - 1), "0")
            << "README.md:" << step->line << ": the status of " << step->command;
        at = end + 1;
    }
}

// The README's first screen, in the directory it speaks of: one whose
// __main__.py is the sample's.
TEST(Docs, ReadmeFirstExamplePrintsWhatItShows)
{
    const auto blocks = examples(harness::read_file(source_dir + "/README.md"), "text");
    ASSERT_FALSE(blocks.empty() || blocks.front().empty()) << "no text example in README.md";
    harness::WorkDir dir;
    dir.file("__main__.py", harness::read_file(source_dir + "/examples/hello/__main__.py"));
    runs_as_shown({blocks.front()}, dir);
}

// The console examples as a user pastes them: in order, into one shell, at the
// top of a copy of the sources, and the copy's files are as they were.
TEST(Docs, ReadmeExamplesPrintWhatTheyShow)
{
    const auto blocks = examples(harness::read_file(source_dir + "/README.md"));
    ASSERT_FALSE(blocks.empty()) << "no console examples in README.md";
    harness::WorkDir dir;
    const fs::path top = dir.work();
    for (const auto &entry : fs::directory_iterator(source_dir)) {
        const std::string name = entry.path().filename().string();
        if (!left_out(name))
            fs::copy(entry.path(), top / name,
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    const auto before = tree(top);
    runs_as_shown(blocks, dir);
    const auto after = tree(top);
    for (const auto &[name, content] : before) {
        const auto found = after.find(name);
        EXPECT_TRUE(found != after.end() && found->second == content)
            << "the examples changed or removed " << name;
    }
    for (const auto &[name, content] : after)
        EXPECT_TRUE(before.count(name)) << "the examples left " << name << " in the sources";
}

// A word is taken for a path into the repository when what comes before its
// first slash is an entry at the top of the source tree (a build directory
// aside).
TEST(Docs, PathsTheyNameExist)
{
    for (const char *doc : {"README.md", "HACKING.md", "headprobe.1"}) {
        std::istringstream words(harness::read_file(source_dir + "/" + doc));
        int checked = 0;
        for (std::string word; words >> word;) {
            const auto first = word.find_first_not_of("`'\"([");
            const auto last = word.find_last_not_of("`'\"()[],.:;");
            if (first == std::string::npos || last == std::string::npos || last < first)
                continue;
            const std::string path = word.substr(first, last - first + 1);
            const auto slash = path.find('/');
            if (slash == std::string::npos || slash == 0)
                continue;
            const std::string top = path.substr(0, slash);
            if (top == "build" || top == "." || top == ".." || !fs::exists(source_dir + "/" + top))
                continue;
            ++checked;
            EXPECT_TRUE(fs::exists(source_dir + "/" + path)) << doc << " names " << path;
        }
        if (std::string(doc) != "headprobe.1") {
            EXPECT_GT(checked, 0) << doc << " names no path in the repository";
        }
    }
}

} // namespace
