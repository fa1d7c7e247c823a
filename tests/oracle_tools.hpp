// Running the outside tools that judge our images. In CI a missing tool is a
// failure; on a developer's machine the test is skipped.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/machine.hpp"

namespace vtest {

inline bool inCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// The tool's path, searched in PATH and in the system directories that hold
// administration tools (ifdtool and flashrom live there).
inline std::filesystem::path findTool(const std::string& name) {
    std::vector<std::string> directories;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream list(path);
        for (std::string entry; std::getline(list, entry, ':');) directories.push_back(entry);
    }
    directories.insert(directories.end(), {"/usr/sbin", "/sbin", "/usr/bin"});
    for (const std::string& directory : directories) {
        const std::filesystem::path candidate = std::filesystem::path(directory) / name;
        if (std::filesystem::exists(candidate)) return candidate;
    }
    return {};
}

// Skips (locally) or fails (in CI) the calling test when the tool is missing.
#define VTEST_REQUIRE_TOOL(variable, name)                                                 \
    const std::filesystem::path variable = ::vtest::findTool(name);                        \
    if (variable.empty()) {                                                                \
        if (::vtest::inCi()) FAIL() << name << " is not installed";                        \
        GTEST_SKIP() << name << " is not installed";                                       \
    }

struct ToolRun {
    int status = -1;
    std::string output;  // stdout and stderr together
};

inline ToolRun runTool(const std::string& command) {
    ToolRun run;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) run.output.append(buffer.data(), n);
    run.status = pclose(pipe);
    return run;
}

inline std::string quoted(const std::filesystem::path& path) {
    // Built by appending: GCC 12 at -O3 misreads "'" + string&& as an overlapping copy.
    std::string text = "'";
    text += path.string();
    text += '\'';
    return text;
}

// A fresh directory for one test's files.
inline std::filesystem::path scratchDirectory(const std::string& name) {
    const std::filesystem::path directory = std::filesystem::path(testing::TempDir()) / ("velquard-" + name);
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    return directory;
}

inline void writeFile(const std::filesystem::path& path, const std::vector<vq::u8>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<vq::u8> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vtest
