#pragma once
// Faults the server can be told to inject, so clients can be tested against a failing backend.
// A fault short-cuts a request before it is checked or stored: the server behaves as if it were down.

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Result.h"

namespace GmDevServer {

struct FaultSettings {
    int failStatus = 0;     ///< HTTP status of an injected failure (400..599); 0 = none
    double failRate = 1.0;  ///< share of the requests in scope that fail (0..1), drawn per request
    bool garbage = false;   ///< failures reply with a body that is not JSON (status failStatus, else 200)
    int delayMs = 0;        ///< every request in scope waits this long first, failing or not
    std::vector<std::string> endpoints;  ///< endpoint names in scope ("updateSession", ...); empty = all

    /// Whether a request can fail at all (a status or garbage is set and the rate is above 0).
    bool Fails() const { return (failStatus != 0 || garbage) && failRate > 0.0; }
    /// Whether the faults apply to `endpoint` (a name without the slash).
    bool Covers(std::string_view endpoint) const;
    bool operator==(const FaultSettings&) const = default;
};

/// Checks ranges and endpoint names; a rate given without a status or garbage means status 500.
Platform::Result<FaultSettings> CheckFaults(FaultSettings faults, bool rateGiven);

/// Applies a control request (JSON object with any of "failStatus", "failRate", "garbage", "delayMs",
/// "endpoints", and "reset": true to start from no faults) to `current`.
Platform::Result<FaultSettings> ApplyFaultChanges(const FaultSettings& current, std::string_view json);

/// The settings as the control endpoint reports them (a JSON object with the keys above).
std::string FaultsToJson(const FaultSettings& faults);

/// A short text for log lines: "none" or "fail 500 at 30%, delay 200 ms, only updateSession".
std::string DescribeFaults(const FaultSettings& faults);

}  // namespace GmDevServer
