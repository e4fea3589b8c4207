/*
 * Keeps a list of named reset functions, sorted as each ProcessReset registers, so that
 * ResetProcessState and ProcessResetNames can simply walk it front to back.
 */
#include "platform/core/ProcessState.h"

#include <algorithm>
#include <cassert>

namespace Platform {

namespace {

struct Entry {
    std::string name;
    ResetStage stage;
    void (*reset)();
};

// Filled during static initialization, from any translation unit: a function-local static
// exists before the first registration whatever the order of initialization.
std::vector<Entry>& Registry() {
    static std::vector<Entry> entries;
    return entries;
}

}  // namespace

ProcessReset::ProcessReset(std::string_view name, ResetStage stage, void (*reset)()) {
    std::vector<Entry>& entries = Registry();
    assert(reset && "a process reset needs a function");
    assert(std::none_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == name; }) &&
           "a process reset is registered once");
    const Entry entry{std::string(name), stage, reset};
    // Inserting at the sorted place keeps the run order independent of the registration order: a
    // Game entry that arrives last still goes before every Framework one.
    const auto at =
        std::upper_bound(entries.begin(), entries.end(), entry, [](const Entry& a, const Entry& b) {
            return a.stage != b.stage ? a.stage < b.stage : a.name < b.name;
        });
    entries.insert(at, entry);
}

void ResetProcessState() {
    // A reset must not construct a ProcessReset: the insert could reallocate the vector under this
    // loop.
    for (const Entry& entry : Registry()) entry.reset();
}

std::vector<std::string> ProcessResetNames() {
    std::vector<std::string> names;
    for (const Entry& entry : Registry()) names.push_back(entry.name);
    return names;
}

}  // namespace Platform
