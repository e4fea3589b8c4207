/*
 * Answers questions about the running program and its machine from one process-wide state of
 * overrides, hooks and cached values, and turns to the operating system or the configuration where
 * nothing is set. The device id lives in the data folder, and the default data folder is named
 * after the product, so the launcher has to set the name or the folder before either is first
 * asked for. Advertising id requests wait in an engine service until its next platform events
 * call.
 */
#include "platform/device/Application.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/config/Config.h"
#include "platform/core/Console.h"
#include "platform/core/ProcessState.h"

namespace Platform {

namespace {

struct ApplicationState {
    std::string productName;
    std::optional<RuntimePlatform> simulated;
    std::optional<NetworkReachability> reachability;
    std::function<void(NetworkReachability)> reachabilityObserver;
    std::function<bool(const std::string&)> opener;
    std::filesystem::path dataDirectory;
    // Cached copy of the id in the data folder; empty means it has to be read or made again.
    std::string deviceId;
    std::string advertisingId = "00000000-0000-0000-0000-000000000000";
    bool trackingEnabled = false;
};

// Built on the first call, so it is ready even when a static initialiser in another file asks for
// it early.
ApplicationState& State() {
    static ApplicationState state;
    return state;
}

// Delivers advertising-id answers on the frame after the request, like the phones do.
class AdvertisingIdService final : public EngineService {
public:
    void OnPlatformEvents() override {
        std::vector<Application::AdvertisingIdAnswer> ready;
        // Taking the queue out first lets an answer make a new request: it lands in the emptied
        // _pending and waits for the next call instead of growing the vector being walked.
        ready.swap(_pending);
        // Id and tracking flag are read now, not at request time, so a simulation set in between
        // shows up here.
        for (auto& answer : ready) answer(State().advertisingId, State().trackingEnabled, "");
    }
    void Add(Application::AdvertisingIdAnswer answer) { _pending.push_back(std::move(answer)); }

private:
    std::vector<Application::AdvertisingIdAnswer> _pending;
};

// Reads up to a newline, the end of the file or the size limit, then trims trailing whitespace, so
// a line ending in a carriage return still compares clean. A file that cannot be opened gives an
// empty string, just like an empty file.
std::string ReadFirstLine(const char* path) {
    // These files hold one short line: a huge one (a damaged or hostile file) is read no further.
    constexpr size_t kMaxLine = 4096;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    for (char c = 0; line.size() < kMaxLine && in.get(c) && c != '\n';) line += c;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

// Forks twice: the middle process exits at once and is reaped here, while the grandchild becomes
// xdg-open. The result tells only whether the first fork worked; when xdg-open is missing, the
// grandchild ends with 127 and nobody reads that.
bool LaunchBrowser(const std::string& url) {
    // Everything the child needs is prepared before fork(): only exec and _exit after it.
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // A grandchild runs the opener, so nothing is left for us to reap later.
        if (fork() == 0) {
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
            }
            execvp(argv[0], const_cast<char* const*>(argv));
            // Reached only when exec failed. _exit skips the exit handlers and buffered output
            // copied from the parent, which exit() would run and write a second time.
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return true;
}

// Accepts lower case digits only; 32 of them spell the 16 bytes NewDeviceId() draws.
bool IsHexId(const std::string& text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string NewDeviceId() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        std::ifstream urandom("/dev/urandom", std::ios::binary);
        urandom.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        id += kHex[b >> 4];
        id += kHex[b & 15];
    }
    return id;
}

}  // namespace

RuntimePlatform Application::CurrentPlatform() {
    return State().simulated.value_or(RuntimePlatform::LinuxPlayer);
}

void Application::SimulatePlatform(std::optional<RuntimePlatform> platform) { State().simulated = platform; }

std::string Application::Identifier() { return Config::GetString("application.bundleIdentifier"); }

std::string Application::Version() { return Config::GetString("application.version", "1.0"); }

// Cuts the name at the first separator and compares the lower-cased language part as a whole:
// "pt-BR" becomes "pt" and gives Portuguese, while "fil_PH" stays "fil" and gives Unknown instead
// of matching "fi".
std::string Application::LanguageNameOfLocale(std::string_view locale) {
    std::string code;
    for (const char c : locale) {
        if (c == '_' || c == '-' || c == '.' || c == '@') break;
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (code == "c" || code == "posix") return "English";  // the C locale speaks English
    if (code == "zh") {
        // Skips "zh" and its separator. The min keeps substr in range for a bare "zh", whose empty
        // rest counts as simplified; "zh_TW.UTF-8" leaves "TW.UTF-8", which is traditional. Unlike
        // the language part, this test is case-sensitive.
        const std::string rest(locale.substr(std::min(locale.size(), size_t{3})));
        const bool traditional = rest.starts_with("TW") || rest.starts_with("HK") || rest.starts_with("MO") ||
                                 rest.find("Hant") != std::string::npos;
        return traditional ? "ChineseTraditional" : "ChineseSimplified";
    }
    static const std::pair<const char*, const char*> kNames[] = {
        {"af", "Afrikaans"},     {"ar", "Arabic"},        {"eu", "Basque"},        {"be", "Belarusian"},
        {"bg", "Bulgarian"},     {"ca", "Catalan"},       {"cs", "Czech"},         {"da", "Danish"},
        {"nl", "Dutch"},         {"en", "English"},       {"et", "Estonian"},      {"fo", "Faroese"},
        {"fi", "Finnish"},       {"fr", "French"},        {"de", "German"},        {"el", "Greek"},
        {"he", "Hebrew"},        {"hu", "Hungarian"},     {"is", "Icelandic"},     {"id", "Indonesian"},
        {"it", "Italian"},       {"ja", "Japanese"},      {"ko", "Korean"},        {"lv", "Latvian"},
        {"lt", "Lithuanian"},    {"nb", "Norwegian"},     {"nn", "Norwegian"},     {"no", "Norwegian"},
        {"pl", "Polish"},        {"pt", "Portuguese"},    {"ro", "Romanian"},      {"ru", "Russian"},
        {"sr", "SerboCroatian"}, {"hr", "SerboCroatian"}, {"sh", "SerboCroatian"}, {"sk", "Slovak"},
        {"sl", "Slovenian"},     {"es", "Spanish"},       {"sv", "Swedish"},       {"th", "Thai"},
        {"tr", "Turkish"},       {"uk", "Ukrainian"},     {"vi", "Vietnamese"},    {"hi", "Hindi"},
    };
    for (const auto& [iso, name] : kNames)
        if (code == iso) return name;
    return "Unknown";
}

// Uses the first variable that has text before its first colon. LANGUAGE may hold a preference
// list, so "de:en" gives German; ":en" has an empty first entry, and the next variable is tried. A
// language the table lacks ends the search with Unknown.
std::string Application::SystemLanguage() {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        std::string first(value);
        if (const size_t colon = first.find(':'); colon != std::string::npos) first.resize(colon);
        if (!first.empty()) return LanguageNameOfLocale(first);
    }
    return LanguageNameOfLocale("C");
}

namespace {
// An override returns before the interfaces are looked at. Otherwise one running interface with an
// IPv4 or IPv6 address, loopback aside, is enough; no host is contacted.
NetworkReachability ReadReachability() {
    if (State().reachability) return *State().reachability;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return NetworkReachability::NotReachable;
    bool up = false;
    for (const ifaddrs* a = list; a && !up; a = a->ifa_next) {
        if (!a->ifa_addr) continue;
        const int family = a->ifa_addr->sa_family;
        const bool running = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
        up = running && !(a->ifa_flags & IFF_LOOPBACK) && (family == AF_INET || family == AF_INET6);
    }
    freeifaddrs(list);
    return up ? NetworkReachability::ReachableViaLocalAreaNetwork : NetworkReachability::NotReachable;
}
}  // namespace

NetworkReachability Application::InternetReachability() {
    const NetworkReachability answer = ReadReachability();
    if (State().reachabilityObserver) State().reachabilityObserver(answer);
    return answer;
}

void Application::SetReachabilityObserver(std::function<void(NetworkReachability)> observer) {
    State().reachabilityObserver = std::move(observer);
}

void Application::SetReachabilityOverride(std::optional<NetworkReachability> reachability) {
    State().reachability = reachability;
}

bool Application::IsWebUrl(std::string_view url) {
    std::string lower;
    for (const char c : url.substr(0, 8))
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t hostStart = 0;
    if (lower.starts_with("https://"))
        hostStart = 8;
    else if (lower.starts_with("http://"))
        hostStart = 7;
    else
        return false;
    if (url.size() <= hostStart || url[hostStart] == '/' || url[hostStart] == '?' || url[hostStart] == '#')
        return false;
    return std::none_of(url.begin(), url.end(), [](char c) {
        // Plain char may be signed: without the cast, bytes from 0x80 up would be negative and
        // count as control characters.
        const auto u = static_cast<unsigned char>(c);
        return u <= ' ' || u == 0x7f;
    });
}

bool Application::OpenURL(std::string_view url) {
    if (!IsWebUrl(url)) {
        Console::Warning("Application: refusing to open '" + std::string(url) +
                         "': only http(s) URLs are opened.");
        return false;
    }
    const std::string text(url);
    const bool opened = State().opener ? State().opener(text) : LaunchBrowser(text);
    if (!opened) Console::Warning("Application: could not start a browser for " + text);
    return opened;
}

void Application::SetUrlOpener(std::function<bool(const std::string&)> opener) {
    State().opener = std::move(opener);
}

bool Application::RequestAdvertisingIdentifierAsync(AdvertisingIdAnswer answer) {
    Engine* engine = Engine::TryGet();
    // An empty answer is refused here because calling it later in OnPlatformEvents() would throw
    // std::bad_function_call.
    if (!engine || !answer) {
        Console::Warning("Application: the advertising id can only be asked for while the engine runs.");
        return false;
    }
    engine->GetService<AdvertisingIdService>().Add(std::move(answer));
    return true;
}

const std::string& Application::ProductName() { return State().productName; }

void Application::SetProductName(std::string name) { State().productName = std::move(name); }

std::filesystem::path Application::DefaultDataDirectory(std::string_view product, bool create) {
    namespace fs = std::filesystem;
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
            Console::Warning("Application: no home directory found; keeping data under " + base.string());
        }
    }
    const fs::path dir = base / product;
    if (!create) return dir;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        Console::Warning("Application: cannot create the data directory " + dir.string() + ": " +
                         ec.message());
    return dir;
}

// Decides once and keeps the result: a product name set after the first call changes nothing until
// SetDataDirectory() is given a new path, or an empty one to decide again.
std::filesystem::path Application::DataDirectory() {
    ApplicationState& s = State();
    if (s.dataDirectory.empty()) {
        if (s.productName.empty()) {
            std::error_code ec;
            s.dataDirectory = std::filesystem::current_path(ec);
            Console::Warning(
                "Application: neither a data folder nor a product name is set (the launcher sets "
                "them); keeping data in " +
                s.dataDirectory.string());
        } else {
            s.dataDirectory = DefaultDataDirectory(s.productName);
        }
    }
    return s.dataDirectory;
}

void Application::SetDataDirectory(std::filesystem::path directory) {
    State().dataDirectory = std::move(directory);
    // The cached id belongs to the old folder; the next request reads or makes the one in the new
    // folder.
    State().deviceId.clear();
}

void Application::SimulateAdvertisingId(std::string id, bool trackingEnabled) {
    State().advertisingId = std::move(id);
    State().trackingEnabled = trackingEnabled;
}

// Product name and data folder stay as they are. Only the cached copy of the device id goes, so
// the next request reads the stored file again, as a relaunch would.
void Application::Reset() {
    ApplicationState& s = State();
    s.advertisingId = "00000000-0000-0000-0000-000000000000";
    s.trackingEnabled = false;
    s.simulated.reset();
    s.reachability.reset();
    s.reachabilityObserver = nullptr;
    s.opener = nullptr;
    s.deviceId.clear();
}

std::string SystemInfo::DeviceModel() {
    const std::string vendor = ReadFirstLine("/sys/devices/virtual/dmi/id/sys_vendor");
    const std::string product = ReadFirstLine("/sys/devices/virtual/dmi/id/product_name");
    // Either name may be missing: "V" and "P" give "V P", one alone stands without a space, and
    // none leaves the text empty for the architecture below.
    std::string model = vendor.empty() ? product : product.empty() ? vendor : vendor + " " + product;
    if (!model.empty()) return model;
    utsname names{};
    return uname(&names) == 0 ? std::string(names.machine) : std::string("Unknown");
}

std::string SystemInfo::OperatingSystem() {
    utsname names{};
    std::string kernel = uname(&names) == 0 ? std::string(names.release) : std::string();
    std::string distribution;
    std::ifstream release("/etc/os-release");
    for (std::string line; std::getline(release, line);) {
        if (!line.starts_with("PRETTY_NAME=")) continue;
        // 12 is the length of "PRETTY_NAME=". Surrounding double quotes are dropped, and the size
        // check keeps a lone quote from counting as both ends. The loop reads on, so the last such
        // line wins.
        distribution = line.substr(12);
        if (distribution.size() >= 2 && distribution.front() == '"' && distribution.back() == '"')
            distribution = distribution.substr(1, distribution.size() - 2);
    }
    std::string text = "Linux";
    if (!kernel.empty()) text += " " + kernel;
    if (!distribution.empty()) text += " " + distribution;
    // The pointer size is that of this program, so a 32-bit build says 32bit on a 64-bit kernel
    // too.
    text += sizeof(void*) == 8 ? " 64bit" : " 32bit";
    return text;
}

namespace {
// Written whole or not at all: a temporary file, synced, renamed over the old one.
bool KeepDeviceId(const std::filesystem::path& dir, const std::string& id) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Sits beside the final file because a rename replaces a file in one step only within one file
    // system.
    const std::filesystem::path temp = dir / "device-id.tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    bool written = false;
    if (fd >= 0) {
        const std::string line = id + "\n";
        // A short write counts as a failure. The sync comes before the rename so that the final
        // name does not come to stand for data that has not reached the disk.
        written =
            ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
        ::close(fd);
    }
    if (written) std::filesystem::rename(temp, dir / "device-id", ec);
    return written && !ec;
}
}  // namespace

bool SystemInfo::SetDeviceUniqueIdentifier(const std::string& id) {
    if (!IsHexId(id)) return false;
    ApplicationState& s = State();
    // File first, cache second: when writing fails, the id in use stays as it was.
    if (!KeepDeviceId(Application::DataDirectory(), id)) return false;
    s.deviceId = id;
    return true;
}

std::string SystemInfo::DeviceUniqueIdentifier() {
    ApplicationState& s = State();
    if (!s.deviceId.empty()) return s.deviceId;
    const std::filesystem::path dir = Application::DataDirectory();
    const std::filesystem::path file = dir / "device-id";
    std::string stored = ReadFirstLine(file.c_str());
    if (IsHexId(stored)) return s.deviceId = stored;
    std::error_code ec;
    // A missing file is the normal first run and gives no warning; one that exists without a valid
    // id does, even when it is empty.
    if (!stored.empty() || std::filesystem::exists(file, ec))
        Console::Warning("Application: " + file.string() + " does not hold a device id; a new one is made.");
    const std::string id = NewDeviceId();
    if (!KeepDeviceId(dir, id))
        Console::Warning("Application: cannot keep the device id in " + file.string() +
                         "; it will change on the next launch.");
    // Cached even when it could not be stored, so the id holds for this run until Reset() or
    // SetDataDirectory() clears it.
    return s.deviceId = id;
}

namespace {
const ProcessReset kApplicationReset{"Application", ResetStage::Engine, &Application::Reset};
}  // namespace

}  // namespace Platform
