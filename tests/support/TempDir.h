#pragma once
// A fresh folder under the system's temporary directory, removed with everything in it when
// the object goes away. For tests that need real files.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

/// While alive, `folder` and everything in it may be read but not written by this process,
/// as a player's read-only data folder. Root ignores permissions, so as root the process takes
/// the identity of the "nobody" user meanwhile (the folder is lent to it).
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::filesystem::path folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    struct Saved {
        std::filesystem::path path;
        std::filesystem::perms perms;
    };
    std::vector<Saved> _saved;
    bool _asNobody = false;
};

/// The whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& file);
/// Replaces the file with `bytes`; false when it cannot be written.
bool WriteFileBytes(const std::filesystem::path& file, std::string_view bytes);

}  // namespace TestSupport
