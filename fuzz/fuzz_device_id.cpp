// The device id file in the data folder: whatever it holds, the game gets a well-formed id
// (the stored one when it is one), and the file then holds that id.

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/device/Application.h"

namespace {

std::filesystem::path g_dir;

bool HexId(const std::string& id) {
    if (id.size() != 32) return false;
    for (const char c : id)
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::QuietLogs();
    g_dir = Fuzz::ScratchFolder("device-id");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(g_dir / "device-id", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Platform::Application::Reset();
    Platform::Application::SetDataDirectory(g_dir);
    const std::string id = Platform::SystemInfo::DeviceUniqueIdentifier();
    if (!HexId(id)) std::abort();
    Platform::Application::Reset();
    Platform::Application::SetDataDirectory(g_dir);
    if (Platform::SystemInfo::DeviceUniqueIdentifier() != id) std::abort();  // kept across launches
    return 0;
}
