// Frame times of the headless engine on the real clock while 50 form posts wait on a server
// that answers after 2 seconds: the web service must never hold a frame up. Prints the
// longest frame, the 99th percentile and the mean, for plain HTTP and for HTTPS (TLS
// handshakes included). A frame's wall time also counts the moments the system gave the core
// to another process, which on a busy machine decide the longest frame; so the longest frame
// is given twice, over all frames and over the frames in which the main thread was not
// preempted (no involuntary context switch: the time is the frame's own work and its own
// waits). The server runs in a child process, so that its threads share no locks with the
// client (as a remote server would). A plain program: run it, read the figures.
//
// Last, the time the engine takes to end (the game quitting) with as many requests out.
//
//     build/default/bin/bench_gm_frames [requests=50] [delaySeconds=2]
//     BENCH_TRACE=1 also prints the first 60 frame times (ms).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/Engine.h"
#include "platform/web/WebRequest.h"
#include "tests/support/TestWebServer.h"

using namespace Platform;
using TestSupport::TestWebServer;

namespace {

struct Figures {
    double sendFrameMs = 0, longestMs = 0, longestOwnMs = 0, p99Ms = 0, meanMs = 0;
    size_t frames = 0, preempted = 0, succeeded = 0, longestFrame = 0, longestOwnFrame = 0;
};

long InvoluntarySwitches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nivcsw;
}

// A server in a child process; its base URL and CA file come back through a pipe, and it
// ends when the pipe closes.
struct ServerProcess {
    pid_t pid = -1;
    int toChild = -1;
    std::string baseUrl, caFile;

    ServerProcess(bool https, int threads, double delay) {
        int up[2], down[2];
        if (pipe(up) != 0 || pipe(down) != 0) std::abort();
        pid = fork();
        if (pid == 0) {
            close(up[0]);
            close(down[1]);
            {
                TestWebServer server({.https = https, .threads = threads});
                server.Reply("/initialize",
                             {.status = 200, .body = R"({"ServerReturnCode":0})", .delaySeconds = delay});
                const std::string hello = server.BaseUrl() + "\n" + server.CaFile().string() + "\n";
                if (write(up[1], hello.data(), hello.size()) < 0) _exit(1);
                char c;
                while (read(down[0], &c, 1) > 0) {
                }
            }
            _exit(0);
        }
        close(up[1]);
        close(down[0]);
        toChild = down[1];
        std::string text;
        char buffer[512];
        for (ssize_t n;
             std::count(text.begin(), text.end(), '\n') < 2 && (n = read(up[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        close(up[0]);
        const size_t nl = text.find('\n');
        baseUrl = text.substr(0, nl);
        caFile = text.substr(nl + 1, text.find('\n', nl + 1) - nl - 1);
    }
    ~ServerProcess() {
        close(toChild);
        int status = 0;
        waitpid(pid, &status, 0);
    }
};

Figures Measure(bool https, int requests, double delay) {
    ServerProcess server(https, requests + 4, delay);
    // The certificates are read when the first handshake needs them, as in the game.
    if (https) Web::SetExtraTrustedCaFile(server.caFile);

    EngineOptions options;
    options.clock = std::make_shared<RealClock>();
    Engine engine(options);
    engine.Tick();
    using ClockT = std::chrono::steady_clock;
    std::vector<std::shared_ptr<WebRequest>> inFlight;
    Figures f;

    auto start = ClockT::now();
    for (int i = 0; i < requests; ++i) {
        WebForm form;
        form.AddField("clientApiVersion", "1.2");
        form.AddField("deviceId", std::to_string(i));
        auto request = WebRequest::Post(server.baseUrl + "/initialize", std::move(form));
        request->SetTimeout(10);
        request->Send();
        inFlight.push_back(request);
    }
    engine.Tick();
    f.sendFrameMs = std::chrono::duration<double, std::milli>(ClockT::now() - start).count();

    std::vector<double> frames;
    // Room for every frame up front: growing the vector would put a copy into a measured frame.
    frames.reserve(size_t{1} << 24);
    auto allDone = [&] {
        return std::all_of(inFlight.begin(), inFlight.end(), [](const auto& r) { return r->IsDone(); });
    };
    const auto deadline = ClockT::now() + std::chrono::duration<double>(delay + 10.0);
    while (!allDone() && ClockT::now() < deadline) {
        const long switches = InvoluntarySwitches();
        const auto t0 = ClockT::now();
        engine.Tick();
        const double ms = std::chrono::duration<double, std::milli>(ClockT::now() - t0).count();
        const bool preempted = InvoluntarySwitches() != switches;
        frames.push_back(ms);
        if (ms > f.longestMs) {
            f.longestMs = ms;
            f.longestFrame = frames.size();
        }
        if (preempted)
            ++f.preempted;
        else if (ms > f.longestOwnMs) {
            f.longestOwnMs = ms;
            f.longestOwnFrame = frames.size();
        }
    }
    for (const auto& r : inFlight) {
        f.succeeded += r->Result() == WebResult::Success;
        if (r->Result() != WebResult::Success) std::printf("  failed: %s\n", r->Error().c_str());
    }
    if (std::getenv("BENCH_TRACE"))
        for (size_t i = 0; i < 60 && i < frames.size(); ++i) std::printf("%zu:%.2f ", i, frames[i]);
    f.frames = frames.size();
    if (!frames.empty()) {
        f.meanMs = std::accumulate(frames.begin(), frames.end(), 0.0) / static_cast<double>(frames.size());
        std::nth_element(frames.begin(), frames.begin() + static_cast<long>(frames.size() * 99 / 100),
                         frames.end());
        f.p99Ms = frames[frames.size() * 99 / 100];
    }
    Web::SetExtraTrustedCaFile({});
    return f;
}

/// Milliseconds the engine takes to end (the game's quit) while `requests` HTTPS requests are
/// out: some still in their handshakes, the rest waiting on the server.
double MeasureQuit(int requests) {
    ServerProcess server(true, requests + 4, 30.0);
    Web::SetExtraTrustedCaFile(server.caFile);
    EngineOptions options;
    options.clock = std::make_shared<RealClock>();
    auto engine = std::make_unique<Engine>(options);
    for (int i = 0; i < requests; ++i) WebRequest::Post(server.baseUrl + "/initialize", {})->Send();
    using ClockT = std::chrono::steady_clock;
    const auto until = ClockT::now() + std::chrono::milliseconds(150);
    while (ClockT::now() < until) engine->Tick();
    const auto t0 = ClockT::now();
    engine.reset();
    const double ms = std::chrono::duration<double, std::milli>(ClockT::now() - t0).count();
    Web::SetExtraTrustedCaFile({});
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int requests = argc > 1 ? std::atoi(argv[1]) : 50;
    const double delay = argc > 2 ? std::atof(argv[2]) : 2.0;
    std::printf("%d requests in flight, server answers after %.1f s, headless engine on the real clock\n",
                requests, delay);
    std::printf("%-6s %11s | %11s %9s | %11s %9s | %9s %10s | %9s %9s %9s\n", "scheme", "send frame",
                "longest", "at frame", "unpreempted", "at frame", "p99", "mean", "frames", "preempted",
                "succeeded");
    for (bool https : {false, true}) {
        const Figures f = Measure(https, requests, delay);
        std::printf("%-6s %8.3f ms | %8.3f ms %9zu | %8.3f ms %9zu | %6.4f ms %7.5f ms | %9zu %9zu %9zu\n",
                    https ? "https" : "http", f.sendFrameMs, f.longestMs, f.longestFrame, f.longestOwnMs,
                    f.longestOwnFrame, f.p99Ms, f.meanMs, f.frames, f.preempted, f.succeeded);
    }
    std::printf("quit with %d HTTPS requests out (handshakes and waits): the engine ends in %.2f ms\n",
                requests, MeasureQuit(requests));
    return 0;
}
