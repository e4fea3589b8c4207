/*
 * Runs programs for tests and checks their command-line help. RunProcess() forks a child, gathers
 * its output and error streams through two pipes until both close or time runs out, then reaps it
 * and reports an exit code. The other functions work on text or on such results: options are
 * picked out of a help text, and each can then be tried against the program through a caller's run
 * function.
 */
#include "tests/support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>

namespace TestSupport {

// When no child can be started, the result is returned as default-constructed. The program is
// executed without a PATH search, and after the change of directory, so a relative path counts
// from workingDir.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::filesystem::path& workingDir,
                         const std::vector<std::string>& environmentChanges, double timeoutSeconds) {
    ProcessResult result;
    if (argv.empty()) return result;
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    // Everything the child needs is built before fork: only async-signal-safe calls after it.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    for (const std::string& change : environmentChanges) {
        // "LANG=C" replaces the variable and a bare "LANG" removes it. Matching on the name plus
        // '=' leaves LANGUAGE alone.
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(environment, [&](const std::string& e) { return e.starts_with(name + "="); });
        if (change.find('=') != std::string::npos) environment.push_back(change);
    }
    std::vector<char*> env;
    for (auto& e : environment) env.push_back(e.data());
    env.push_back(nullptr);
    const std::string dir = workingDir.string();

    const pid_t child = fork();
    if (child == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // 126 reports an unusable working directory, 127 a program that could not be executed.
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    // While the parent held these write ends open, the reads below would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (child < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int openStreams = 2;
    bool killed = false;
    while (openStreams > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // After the kill the loop goes on, to collect what the pipes still hold.
        if (left.count() <= 0 && !killed) {
            kill(child, SIGKILL);
            killed = true;
        }
        // Once killed, the remaining time is zero or negative, and a negative timeout would make
        // poll wait forever; a fixed second is used instead.
        if (poll(fds, 2, killed ? 1000 : static_cast<int>(std::min<long long>(left.count(), 1000))) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll ignores entries with a negative descriptor, so the other stream can go on
                // alone.
                fds[i].fd = -1;
                --openStreams;
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int status = 0;
    waitpid(child, &status, 0);
    // Death by signal is reported the shell's way: a child killed at the timeout by SIGKILL (9)
    // gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::filesystem::path BuiltProgram(const std::string& name) {
    return std::filesystem::path(BRAWN_BINARY_DIR) / "bin" / name;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& fragment) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(fragment) != std::string::npos) lines.push_back(line);
    return lines;
}

std::set<std::string> OptionsListedIn(const std::string& help) {
    std::set<std::string> listed;
    // Exactly two spaces must precede the option: "  --port N" lists --port, while a
    // deeper-indented mention in a description is passed over.
    const std::regex optionLine(R"(^  (--[a-z-]+))");
    for (const auto& line : LinesWith(help, "--")) {
        std::smatch m;
        if (std::regex_search(line, m, optionLine)) listed.insert(m[1]);
    }
    return listed;
}

std::vector<std::string> OptionsRefused(const std::function<ProcessResult(std::vector<std::string>)>& run,
                                        const std::set<std::string>& options) {
    std::vector<std::string> refused;
    for (const std::string& option : options) {
        // The made-up option is given twice because the tested one may take the first as its
        // value; the second is then still unknown. A program that knows the option thus exits with
        // 2 but complains about --frobnicate, not about the option.
        const ProcessResult result = run({option, "--frobnicate", "--frobnicate"});
        if (result.exitCode != 2 || result.err.find("unknown option '" + option + "'") != std::string::npos)
            refused.push_back(option);
    }
    return refused;
}

}  // namespace TestSupport
