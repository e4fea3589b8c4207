/*
 * Turns control requests into checked fault settings and renders such settings as JSON or as log
 * text. ApplyFaultChanges edits a copy of the current settings key by key and hands it to
 * CheckFaults, which tests the ranges, normalises the endpoint names and fills in a default
 * status. Errors come back as values and nothing here holds state, so putting an accepted result
 * into effect is left to the caller.
 */
#include "tools/gm-devserver/Faults.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "tools/gm-devserver/Endpoints.h"

namespace GmDevServer {

using nlohmann::json;
using Platform::Error;
using Platform::Result;

namespace {

constexpr int kMaxDelayMs = 10 * 60 * 1000;

std::string WithoutSlash(std::string name) {
    if (!name.empty() && name.front() == '/') name.erase(0, 1);
    return name;
}

}  // namespace

bool FaultSettings::Covers(std::string_view endpoint) const {
    return endpoints.empty() || std::find(endpoints.begin(), endpoints.end(), endpoint) != endpoints.end();
}

Result<FaultSettings> CheckFaults(FaultSettings faults, bool rateGiven) {
    if (faults.failStatus != 0 && (faults.failStatus < 400 || faults.failStatus > 599))
        return Error{"fail status must be an HTTP error status 400..599 (or 0 for none), not " +
                     std::to_string(faults.failStatus)};
    // NaN compares false with both bounds, so the range tests alone would let it through.
    if (!std::isfinite(faults.failRate) || faults.failRate < 0.0 || faults.failRate > 1.0)
        return Error{"fail rate must lie in 0..1"};
    if (faults.delayMs < 0 || faults.delayMs > kMaxDelayMs)
        return Error{"delay must lie in 0.." + std::to_string(kMaxDelayMs) + " ms"};
    for (auto& name : faults.endpoints) {
        // The stripped name is written back, so "/updateSession" is kept as "updateSession", the
        // form that Covers compares exactly.
        name = WithoutSlash(name);
        if (!IsEndpoint(name)) return Error{"unknown endpoint \"" + name + "\""};
    }
    // With no status and no garbage, Fails() would be false whatever the rate. {"failRate": 0.3}
    // on default settings therefore gives 500 at 30%, while a status already set, such as 503,
    // stays.
    if (rateGiven && faults.failStatus == 0 && !faults.garbage) faults.failStatus = 500;
    return faults;
}

Result<FaultSettings> ApplyFaultChanges(const FaultSettings& current, std::string_view text) {
    // With exceptions turned off, broken JSON comes back as a discarded value.
    const json request = json::parse(text, nullptr, false);
    if (request.is_discarded() || !request.is_object())
        return Error{"the control body must be a JSON object"};
    FaultSettings faults = current;
    // Handled before the loop because it replaces all settings; done later, it would wipe values
    // the same request had set.
    if (auto reset = request.find("reset"); reset != request.end()) {
        if (!reset->is_boolean()) return Error{"\"reset\" must be true or false"};
        if (reset->get<bool>()) faults = FaultSettings{};
    }
    bool rateGiven = false;
    for (const auto& [key, value] : request.items()) {
        if (key == "reset") continue;
        // Both keys share this wide bound. The narrower status range is left to CheckFaults, so a
        // status of 1000 passes here and is refused there.
        if (key == "failStatus" || key == "delayMs") {
            // Range first: a huge or unsigned number must not reach the conversion below.
            if (!value.is_number_integer() ||
                (value.is_number_unsigned() && value.get<uint64_t>() > kMaxDelayMs) ||
                value.get<int64_t>() < -kMaxDelayMs || value.get<int64_t>() > kMaxDelayMs)
                return Error{"\"" + key + "\" must be a whole number"};
            (key == "failStatus" ? faults.failStatus : faults.delayMs) =
                static_cast<int>(value.get<int64_t>());
        } else if (key == "failRate") {
            if (!value.is_number()) return Error{"\"failRate\" must be a number"};
            faults.failRate = value.get<double>();
            rateGiven = true;
        } else if (key == "garbage") {
            if (!value.is_boolean()) return Error{"\"garbage\" must be true or false"};
            faults.garbage = value.get<bool>();
        } else if (key == "endpoints") {
            if (!value.is_array()) return Error{"\"endpoints\" must be a list of endpoint names"};
            // The given list replaces the old one, and [] widens the scope to all endpoints.
            faults.endpoints.clear();
            for (const auto& name : value) {
                if (!name.is_string()) return Error{"\"endpoints\" must be a list of endpoint names"};
                faults.endpoints.push_back(name.get<std::string>());
            }
        } else {
            return Error{"unknown control key \"" + key + "\""};
        }
    }
    return CheckFaults(std::move(faults), rateGiven);
}

std::string FaultsToJson(const FaultSettings& faults) {
    json out = {{"failStatus", faults.failStatus},
                {"failRate", faults.failRate},
                {"garbage", faults.garbage},
                {"delayMs", faults.delayMs},
                {"endpoints", faults.endpoints}};
    return out.dump();
}

std::string DescribeFaults(const FaultSettings& faults) {
    std::string text;
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (faults.Fails()) {
        std::string what = faults.garbage ? "garbage" : "fail";
        if (faults.failStatus != 0) what += " " + std::to_string(faults.failStatus);
        // Rounded, not truncated: 0.29 * 100 is slightly below 29 in floating point, and a plain
        // cast would print 28%.
        if (faults.failRate < 1.0)
            what += " at " + std::to_string(static_cast<int>(std::lround(faults.failRate * 100))) + "%";
        add(what);
    }
    if (faults.delayMs > 0) add("delay " + std::to_string(faults.delayMs) + " ms");
    // An endpoint list alone causes no fault, so it is not mentioned without a failure or delay.
    if (text.empty()) return "none";
    if (!faults.endpoints.empty()) {
        std::string names;
        for (const auto& name : faults.endpoints) names += (names.empty() ? "" : ",") + name;
        add("only " + names);
    }
    return text;
}

}  // namespace GmDevServer
