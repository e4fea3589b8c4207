/*
 * Gives tests real files to work on and a way to make a folder unwritable for a while. Both
 * classes do their work in the constructor and undo it in the destructor, so scope decides how
 * long the effect lasts. Setup steps that fail print the system error and abort, since a test
 * continuing without them would prove nothing.
 */
#include "tests/support/TempDir.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace TestSupport {

TempDir::TempDir(std::string_view prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
    // mkdtemp replaces the six X characters in place, so after this call the pattern holds the
    // real name.
    if (!mkdtemp(pattern.data())) {
        std::perror("TempDir: mkdtemp");
        std::abort();
    }
    _path = pattern;
}

TempDir::~TempDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(_path, ec);
}

namespace {
constexpr uid_t kNobody = 65534;
void Fail(const char* what) {
    std::perror(what);
    std::abort();
}
}  // namespace

ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path folder) {
    namespace fs = std::filesystem;
    _saved.push_back({folder, fs::status(folder).permissions()});
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        _saved.push_back({entry.path(), entry.status().permissions()});
    _asNobody = ::geteuid() == 0;
    for (const auto& s : _saved) {
        if (_asNobody && ::chown(s.path.c_str(), kNobody, kNobody) != 0) Fail("ReadOnlyFolder: chown");
        fs::permissions(s.path, fs::is_directory(s.path) ? fs::perms(0500) : fs::perms(0400));
    }
    // Group first: once the user id is no longer root, the process may not change its group. The
    // destructor goes the other way round, regaining root before the group.
    if (_asNobody && (::setegid(kNobody) != 0 || ::seteuid(kNobody) != 0)) Fail("ReadOnlyFolder: seteuid");
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (_asNobody && (::seteuid(0) != 0 || ::setegid(0) != 0)) Fail("ReadOnlyFolder: seteuid back");
    for (const auto& s : _saved) {
        if (_asNobody && ::chown(s.path.c_str(), 0, 0) != 0) Fail("ReadOnlyFolder: chown back");
        std::filesystem::permissions(s.path, s.perms);
    }
}

std::string ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    try {
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {  // a folder, for instance
        return {};
    }
}

bool WriteFileBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the test makes errors on buffered bytes count as well.
    return static_cast<bool>(out.flush());
}

}  // namespace TestSupport
