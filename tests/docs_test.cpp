// SPDX-License-Identifier: MIT
// The docs say what is true: each `console` example of the README, run against
// the program under test, prints what it shows, and every path into the
// repository that the README, the guide and the man page name is there.

#include "harness.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const std::string source_dir = HEADPROBE_SOURCE_DIR;

// One `$ command` of an example and the lines that follow it.
struct Step {
    int line;
    std::string command;
    std::string output;
};

// The examples of a Markdown file: each ```console block, as its steps.
std::vector<std::vector<Step>> console_examples(const std::string &markdown)
{
    std::vector<std::vector<Step>> blocks;
    std::istringstream in(markdown);
    bool inside = false;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!inside) {
            if (line == "```console") {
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

TEST(Docs, ReadmeExamplesPrintWhatTheyShow)
{
    const auto blocks = console_examples(harness::read_file(source_dir + "/README.md"));
    ASSERT_FALSE(blocks.empty()) << "no console examples in README.md";
    for (const auto &block : blocks) {
        // Each example starts in a directory of its own with a copy of the
        // samples, and `headprobe` on PATH runs the program under test.
        harness::WorkDir dir;
        fs::copy(source_dir + "/examples", dir.path("examples"), fs::copy_options::recursive);
        const std::string bin = dir.program_dir("bin");
        std::ofstream wrapper(bin + "/headprobe");
        wrapper << "#!/bin/sh\nexec";
        for (const auto &word : harness::launch(HEADPROBE_PROGRAM))
            wrapper << " '" << word << "'";
        wrapper << " \"$@\"\n";
        wrapper.close();
        fs::permissions(bin + "/headprobe", fs::perms(0755));
        const harness::Invocation how{
            .env = std::vector<std::string>{"PATH=" + bin + ":/usr/bin:/bin"}};
        for (const auto &step : block)
            EXPECT_TRUE(harness::prints({"/bin/sh", "-c", step.command}, dir, how, step.output))
                << "README.md:" << step.line;
    }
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
