// SPDX-License-Identifier: GPL-3.0-or-later
// The layout that the README's "Where things are" table draws: the files of each folder include
// only the folders of its "may include" column, and no file's includes lead back to itself (a
// header standing for the .cpp of the same name), but for the circles named below.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
const fs::path SOURCE = QUELMAR_SOURCE_DIR;

// The circles of files that no small move removes. The README names them.
const std::set<std::set<std::string>> KNOWN_CIRCLES = {
    // The main search and the steps of a node call each other: the recursion of the search.
    {"search/node.h", "search/search.cpp", "search/search.h"},
    // The helper threads and their pool: the pool runs the helpers' searches.
    {"search/parallel.cpp", "search/parallel.h", "search/workers.cpp", "search/workers.h"},
};

std::string folderOf(const std::string& file) { return file.substr(0, file.find('/')); }

// The README's table: each folder with the folders it may include ("every folder": all of them).
std::map<std::string, std::set<std::string>> readmeTable() {
    std::ifstream readme(SOURCE / "README.md");
    std::map<std::string, std::set<std::string>> table;
    std::vector<std::string> everything;
    const std::regex row(R"(^\| `([a-z]+)/` \|.*\| ([^|]*) \|$)");
    const std::regex folder("`([a-z]+)/`");
    bool inSection = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("## ", 0) == 0)
            inSection = line == "## Where things are";
        std::smatch match;
        if (!inSection || !std::regex_match(line, match, row))
            continue;
        std::set<std::string>& allowed = table[match[1]];
        everything.push_back(match[1]);
        const std::string column = match[2];
        if (column.find("every folder") != std::string::npos)
            allowed.insert("*");
        for (std::sregex_iterator it(column.begin(), column.end(), folder), end; it != end; ++it)
            allowed.insert((*it)[1]);
    }
    for (auto& [name, allowed] : table)
        if (allowed.erase("*"))
            allowed.insert(everything.begin(), everything.end());
    return table;
}

// Every C++ file of the tree (build directories and hidden ones left out), with the files it
// includes in quotes, relative to the top; an include that names no file of the tree (a system
// header) is left out.
std::map<std::string, std::vector<std::string>> includeGraph() {
    std::map<std::string, std::vector<std::string>> graph;
    for (auto it = fs::recursive_directory_iterator(SOURCE); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (name[0] == '.' || name.rfind("build", 0) == 0)) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string extension = it->path().extension().string();
        if (it->is_regular_file() && (extension == ".h" || extension == ".cpp"))
            graph[fs::relative(it->path(), SOURCE).generic_string()];
    }
    const std::regex include(R"re(^\s*#\s*include "([^"]+)")re");
    for (auto& [file, includes] : graph) {
        std::ifstream text(SOURCE / file);
        for (std::string line; std::getline(text, line);) {
            std::smatch match;
            if (!std::regex_search(line, match, include))
                continue;
            const std::string beside =
                (fs::path(file).parent_path() / match[1].str()).lexically_normal().generic_string();
            if (graph.count(match[1]))
                includes.push_back(match[1]);
            else if (graph.count(beside))
                includes.push_back(beside);
        }
    }
    return graph;
}

// The strongly connected sets of more than one file (Tarjan's algorithm), where a header also
// leads to its own .cpp; a header with its .cpp alone is no circle.
std::vector<std::set<std::string>> circles(const std::map<std::string, std::vector<std::string>>& graph) {
    std::map<std::string, std::vector<std::string>> edges = graph;
    for (auto& [file, next] : edges)
        if (file.size() > 2 && file.substr(file.size() - 2) == ".h"
            && graph.count(file.substr(0, file.size() - 2) + ".cpp"))
            next.push_back(file.substr(0, file.size() - 2) + ".cpp");
    std::map<std::string, int> index, low;
    std::vector<std::string> stack;
    std::set<std::string> onStack;
    std::vector<std::set<std::string>> found;
    int counter = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        index[v] = low[v] = counter++;
        stack.push_back(v);
        onStack.insert(v);
        for (const std::string& w : edges[v]) {
            if (!index.count(w)) {
                visit(w);
                low[v] = std::min(low[v], low[w]);
            } else if (onStack.count(w)) {
                low[v] = std::min(low[v], index[w]);
            }
        }
        if (low[v] != index[v])
            return;
        std::set<std::string> component;
        std::string w;
        do {
            w = stack.back();
            stack.pop_back();
            onStack.erase(w);
            component.insert(w);
        } while (w != v);
        const auto stem = [](const std::string& f) { return f.substr(0, f.rfind('.')); };
        if (component.size() > 2
            || (component.size() == 2 && stem(*component.begin()) != stem(*component.rbegin())))
            found.push_back(component);
    };
    for (const auto& [file, next] : edges)
        if (!index.count(file))
            visit(file);
    return found;
}

TEST(Layout, EveryFolderIncludesOnlyWhatTheReadmeAllows) {
    const auto table = readmeTable();
    ASSERT_GE(table.size(), 10u) << "the README's table of folders was not found";
    for (const auto& [file, includes] : includeGraph()) {
        const std::string folder = folderOf(file);
        const auto allowed       = table.find(folder);
        if (allowed == table.end()) {
            ADD_FAILURE() << file << ": the README's table has no row for " << folder << "/";
            continue;
        }
        for (const std::string& included : includes) {
            const std::string other = folderOf(included);
            EXPECT_TRUE(other == folder || allowed->second.count(other))
                << file << " includes " << included << ", but " << folder << "/ may not include "
                << other << "/";
        }
    }
}

TEST(Layout, NoCircleOfFilesButTheKnownOnes) {
    for (const std::set<std::string>& circle : circles(includeGraph())) {
        std::string files;
        for (const std::string& file : circle)
            files += " " + file;
        EXPECT_TRUE(KNOWN_CIRCLES.count(circle)) << "a circle of files:" << files;
    }
}
}  // namespace
