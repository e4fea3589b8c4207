// The development server's request handling past HTTP: the request path (the first line of the
// input) routed to an endpoint or to the control endpoint, and the body (the rest) read as a
// form and checked, stored and answered by that endpoint, or read as control JSON. The store is
// a real SQLite database. Every answer must be a JSON object with a return code; a control
// request either applies valid fault settings or changes nothing.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/FuzzSupport.h"
#include "tools/gm-devserver/Endpoints.h"
#include "tools/gm-devserver/Faults.h"
#include "tools/gm-devserver/Form.h"
#include "tools/gm-devserver/Settings.h"
#include "tools/gm-devserver/Store.h"

using namespace GmDevServer;
namespace fs = std::filesystem;

namespace {

constexpr int kRunsPerDatabase = 20000;  // a fresh database now and then, so it does not grow without end

fs::path g_dir;
std::unique_ptr<Store> g_store;
std::unique_ptr<SettingsSource> g_settings;
std::unique_ptr<Endpoints> g_endpoints;
FaultSettings g_faults;
int g_runs = 0;

void OpenDatabase() {
    g_endpoints.reset();
    g_store.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(g_dir.string() + "/reports.sqlite" + suffix);
    auto store = Store::Open(g_dir / "reports.sqlite");
    if (!store) std::abort();
    g_store = std::move(*store);
    g_endpoints = std::make_unique<Endpoints>(*g_store, *g_settings, Credentials{77, "s3cr3t-k3y"});
}

void ExpectJsonReply(const Reply& reply) {
    const auto body = nlohmann::json::parse(reply.body, nullptr, false);
    if (!body.is_object() || !body.contains("ServerReturnCode") ||
        !body["ServerReturnCode"].is_number_integer())
        std::abort();
    if (reply.status < 200 || reply.status > 599) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::QuietLogs();
    const fs::path shm = "/dev/shm";
    g_dir = (fs::is_directory(shm) ? shm : fs::temp_directory_path()) /
            ("fuzz-devserver-" + std::to_string(::getpid()));
    fs::create_directories(g_dir);
    fs::copy_file(fs::path(BRAWN_SOURCE_DIR) / "tools/gm-devserver/settings.json", g_dir / "settings.json",
                  fs::copy_options::overwrite_existing);
    auto settings = SettingsSource::Open(g_dir / "settings.json", [](std::string_view) {});
    if (!settings) std::abort();
    g_settings = std::move(*settings);
    OpenDatabase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (++g_runs % kRunsPerDatabase == 0) OpenDatabase();
    const auto [path, body] =
        Fuzz::SplitAt(std::string_view(reinterpret_cast<const char*>(data), size), "\n");

    if (auto form = ParseForm(body)) {
        for (const FormField& field : *form)
            if (FindField(*form, field.name) == nullptr) std::abort();
    }
    if (path == "/_control") {
        auto changed = ApplyFaultChanges(g_faults, body);
        if (changed) {
            const auto valid = CheckFaults(*changed, false);
            if (!valid || !(*valid == *changed)) std::abort();  // what it applies is valid as it is
            // What the control endpoint reports reads back the same (a report of no failure
            // reads back as a failure: a rate given alone means status 500).
            if (changed->Fails()) {
                const auto back = ApplyFaultChanges(FaultSettings{}, FaultsToJson(*changed));
                if (!back || !(*back == *changed)) std::abort();
            }
            (void)DescribeFaults(*changed);
            g_faults = *changed;
        }
        return 0;
    }
    const std::string_view endpoint = path.empty() ? path : path.substr(1);
    if (!IsEndpoint(endpoint)) return 0;
    ExpectJsonReply(g_endpoints->Handle(endpoint, body));
    return 0;
}
