#pragma once
// A fresh folder under the system's temporary directory, removed with everything in it when
// the object goes away. For tests that need real files.

#include <filesystem>
#include <string>
#include <string_view>

namespace TestSupport {

class TempDir {
public:
    /// Creates "<tmp>/<prefix>-XXXXXX"; aborts the test program when that is impossible.
    explicit TempDir(std::string_view prefix = "brawn-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return _path; }
    /// Path() / name.
    std::filesystem::path operator/(std::string_view name) const { return _path / name; }

private:
    std::filesystem::path _path;
};

/// The whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& file);
/// Replaces the file with `bytes`; false when it cannot be written.
bool WriteFileBytes(const std::filesystem::path& file, std::string_view bytes);

}  // namespace TestSupport
