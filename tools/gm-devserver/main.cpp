// gm-devserver: parses the command line, starts the server and serves until interrupted.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/gm-devserver/Options.h"
#include "tools/gm-devserver/Server.h"

// Exits with 2 for a bad command line, 1 when the server cannot start, and 0 after the help text
// or a stop by signal.
int main(int argc, char** argv) {
    using namespace GmDevServer;
    const Defaults defaults = Defaults::FromEnvironment();
    const std::vector<std::string> args(argv + 1, argv + argc);
    auto line = ParseCommandLine(args, defaults);
    if (!line) {
        std::fprintf(stderr, "gm-devserver: %s\n", line.ErrorMessage().c_str());
        return 2;
    }
    if (line->help) {
        std::fputs(HelpText(defaults).c_str(), stdout);
        return 0;
    }

    // Signals are taken by sigwait below; the server's threads inherit the blocked mask.
    sigset_t signals;
    // The mask must be set before Server::Start, because threads copy it when they are created; a
    // thread with SIGINT unblocked could take the signal and end the process without Stop. A
    // signal that arrives during start-up stays pending until sigwait picks it up.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const LogSink log = StderrLog();
    // The sink has to be in the options before they are handed to Start.
    line->server.log = log;
    const ServerOptions& options = line->server;
    const std::string faults = DescribeFaults(options.faults);
    auto server = Server::Start(line->server);
    if (!server) {
        std::fprintf(stderr, "gm-devserver: %s\n", server.ErrorMessage().c_str());
        return 1;
    }
    log("gm-devserver serving " + (*server)->BaseUrl() + " for game id " + std::to_string(options.gameId) +
        " (credentials from " + line->credentialsFrom + ")");
    // An empty certificate path is how the server shows that it serves plain HTTP.
    if ((*server)->CaCertificate().empty())
        log("plain HTTP: no certificate");
    else
        log("clients trust " + (*server)->CaCertificate().string());
    log("reports go to " + (*server)->DatabaseFile().string() + "; faults: " + faults);

    int received = 0;
    // Blocks the main thread until one of the two signals arrives, so the name logged below needs
    // only one comparison.
    sigwait(&signals, &received);
    log(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
    (*server)->Stop();
    return 0;
}
