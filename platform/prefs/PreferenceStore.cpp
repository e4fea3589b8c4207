// Batch and the process-wide Prefs facade; the stores themselves are in SqliteStore.cpp.

#include "platform/prefs/PreferenceStore.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/core/Console.h"

namespace Platform {

namespace fs = std::filesystem;

PreferenceStore::Batch::Batch(PreferenceStore& store) : _store(store) { _store.BeginBatch(); }

PreferenceStore::Batch::~Batch() { _store.EndBatch(); }

namespace {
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
    std::swap(Installed(), store);
    return store;
}

fs::path Prefs::DefaultDataDirectory() {
    fs::path base;
    // The XDG rules ignore a relative XDG_DATA_HOME.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* user = getpwuid(getuid());
            home = user && user->pw_dir && *user->pw_dir ? user->pw_dir : nullptr;
        }
        if (home) {
            base = fs::path(home) / ".local" / "share";
        } else {
            std::error_code ec;
            base = fs::current_path(ec);
            Console::Warning("Prefs: no home directory found; keeping game data under " + base.string());
        }
    }
    const fs::path dir = base / "Brawnfield";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) Console::Warning("Prefs: cannot create the data directory " + dir.string() + ": " + ec.message());
    return dir;
}

}  // namespace Platform
