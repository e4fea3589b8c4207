// Batch and the process-wide Prefs facade; the stores themselves are in SqliteStore.cpp.

#include "platform/prefs/PreferenceStore.h"

#include "platform/core/Console.h"
#include "platform/core/ProcessState.h"

namespace Platform {

PreferenceStore::Batch::Batch(PreferenceStore& store) : _store(store) { _store.BeginBatch(); }

PreferenceStore::Batch::~Batch() { _store.EndBatch(); }

namespace {
// A function-local static is built on first use, so callers running during static initialisation
// find it ready.
std::unique_ptr<PreferenceStore>& Installed() {
    static std::unique_ptr<PreferenceStore> store;
    return store;
}
}  // namespace

PreferenceStore& Prefs::Get() {
    auto& store = Installed();
    if (!store) {
        Console::Warning(
            "Prefs::Get: no preference store installed; using a memory-only store (nothing will be saved)");
        store = PreferenceStore::OpenInMemory();
    }
    return *store;
}

std::unique_ptr<PreferenceStore> Prefs::Install(std::unique_ptr<PreferenceStore> store) {
    // After the swap the parameter holds the previous store, which the return hands to the caller.
    // With null installed, the next Get opens a fresh memory store.
    std::swap(Installed(), store);
    return store;
}

namespace {
// The returned store is discarded, so the reset also destroys it; references from Get dangle
// afterwards.
const ProcessReset kPrefsReset{"Prefs", ResetStage::Engine, [] { Prefs::Install(nullptr); }};
}  // namespace

}  // namespace Platform
