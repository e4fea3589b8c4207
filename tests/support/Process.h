#pragma once
// Runs a program of the build (the launcher, a tool) as its user would: its own process,
// its own working folder, its output and exit code collected.

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace TestSupport {

struct ProcessResult {
    int exitCode = -1;  // the exit status; 128 + N when killed by signal N
    std::string out;    // everything written to stdout
    std::string err;    // everything written to stderr
    /// Both streams, for failure messages.
    std::string Output() const { return "stdout:\n" + out + "stderr:\n" + err; }
};

/// Runs argv[0] (a path, not searched on PATH) with the rest as arguments, in `workingDir`
/// when given, with this process's environment changed by `environmentChanges` ("NAME=value"
/// sets, a bare "NAME" removes); kills it after `timeoutSeconds` of real time.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::filesystem::path& workingDir = {},
                         const std::vector<std::string>& environmentChanges = {},
                         double timeoutSeconds = 120.0);

/// A program built into the build tree's bin/ folder.
std::filesystem::path BuiltProgram(const std::string& name);

/// The lines of a text that contain `fragment`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& fragment);

/// The options a --help text lists, one per line indented by two spaces ("  --out FILE  ...").
std::set<std::string> OptionsListedIn(const std::string& help);
/// Of `options`, those a program calls unknown. Each is run as `option --frobnicate --frobnicate`
/// (twice, so that an option taking a value still meets one), which stops the run before work.
std::vector<std::string> OptionsRefused(const std::function<ProcessResult(std::vector<std::string>)>& run,
                                        const std::set<std::string>& options);

}  // namespace TestSupport
