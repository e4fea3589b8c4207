#pragma once
// A world for GM client tests: a preference file and a data folder in a temporary
// directory, a configuration that points the client at a test web server, reachability
// forced to "local network", framework logging on and a headless engine on the virtual
// clock. Relaunch() ends the "process" (engine and every facade's state) and starts it again
// over the same files, which is how persistence is tested.

#include <memory>
#include <string>

#include "platform/core/Clock.h"
#include "platform/core/Engine.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestWebServer.h"

namespace TestSupport {

/// Starts the client as the GM controller does, without the controller: connectivity
/// watcher, facade (with these local game settings) and the handshake for game 77.
void BootGmClient();

/// The reply of a successful handshake with the given extra members ("key":value,...).
std::string HandshakeReply(std::string_view extraMembers = {}, std::string_view gameSettings = R"({})");

class GmTestWorld {
public:
    struct Options {
        bool https = false;
        /// Extra members of the "gm" configuration object, e.g. R"("gameId": 0)".
        std::string gmConfig{};
        /// Extra top-level members of the configuration, e.g. R"("sdk": {...})".
        std::string config{};
        /// Trust the server's CA (HTTPS only).
        bool trustServer = true;
        /// Seconds per virtual frame.
        double frameSeconds = 1.0 / 60.0;
    };
    explicit GmTestWorld(Options options);
    GmTestWorld() : GmTestWorld(Options{}) {}
    ~GmTestWorld();

    Platform::Engine& Engine() { return *_engine; }
    /// The engine's virtual clock (advance it to make a frame longer).
    Platform::VirtualClock& Clock() { return *_clock; }
    TestWebServer& Server() { return *_server; }
    const TempDir& Dir() const { return _dir; }

    /// Ends the process state and starts again over the same preference file and data folder.
    void Relaunch();
    /// Ticks until `done()` or `maxSeconds` of virtual time (waiting on the wire meanwhile).
    bool RunUntil(const std::function<bool()>& done, double maxSeconds = 60.0);
    void RunFor(double seconds);
    /// Virtual seconds since the engine started.
    double Now() const;

private:
    void Start();
    void Stop();

    Options _options;
    TempDir _dir;
    std::unique_ptr<TestWebServer> _server;
    std::shared_ptr<Platform::VirtualClock> _clock;
    std::unique_ptr<Platform::Engine> _engine;
};

}  // namespace TestSupport
