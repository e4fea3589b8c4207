#pragma once
// A benchmark's working folder, "<base>/brawn-bench-<name>-XXXXXX": fresh on every call, so
// two runs at once never share a store, and removed when the program ends. The base is
// $BRAWN_BENCH_DIR when set (a durable commit costs what that disk's sync costs, so name a real
// disk, not a RAM one), else the system's temporary folder.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace Bench {

inline std::filesystem::path Folder(const std::string& name) {
    namespace fs = std::filesystem;
    static struct Made {
        std::vector<fs::path> folders;
        ~Made() {
            std::error_code ignored;
            for (const fs::path& folder : folders) fs::remove_all(folder, ignored);
        }
    } made;
    const char* base = std::getenv("BRAWN_BENCH_DIR");
    std::string pattern =
        ((base && *base ? fs::path(base) : fs::temp_directory_path()) / ("brawn-bench-" + name + "-XXXXXX"))
            .string();
    if (!mkdtemp(pattern.data())) {
        std::perror(pattern.c_str());
        std::abort();
    }
    made.folders.emplace_back(pattern);
    return pattern;
}

}  // namespace Bench
