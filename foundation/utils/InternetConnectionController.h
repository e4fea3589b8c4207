#pragma once
// The connectivity watcher: polls the platform's reachability once a second (real time)
// and tells when a usable network comes or goes. Carrier data and local network both count
// as a connection; a switch between them raises nothing.

#include <functional>

#include "foundation/log/ZepLog.h"
#include "platform/core/Event.h"
#include "platform/device/Application.h"

namespace ZephyrUtils {

class InternetConnectionController {
public:
    /// Starts watching; later calls do nothing. Needs the running engine.
    static void Initialize();
    static bool HasConnection();
    /// Runs `action` now when connected, else once, on the first connection that comes.
    static void DoAfterConnectionAvailable(std::function<void()> action);
    /// Raised with the new state whenever HasConnection() changes.
    static Platform::Event<bool>& StatusChanged();

    /// Stops watching and forgets everything (tests, simulated relaunches).
    static void Reset();

    static const ZephyrLog::ZepLog Log;
};

}  // namespace ZephyrUtils
