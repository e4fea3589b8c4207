#pragma once
// Application and device information on this platform (the desktop build): which platform
// it is, the bundle identifier and version from the configuration, the system language,
// the machine's model and OS text, a per-installation device id, the advertising id,
// network reachability and URL opening.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Engine.h"

namespace Platform {

enum class RuntimePlatform { LinuxPlayer, WindowsEditor, Android, IPhonePlayer };

enum class NetworkReachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };

class Application {
public:
    /// LinuxPlayer on the desktop build, unless a simulation is set (tests and tools).
    static RuntimePlatform CurrentPlatform();
    static void SimulatePlatform(std::optional<RuntimePlatform> platform);

    /// "application.bundleIdentifier" of the configuration.
    static std::string Identifier();
    /// "application.version" of the configuration, kept as major.minor ("1.0" by default).
    static std::string Version();
    /// English name of the system language from the locale ("English", "German", ...);
    /// "Unknown" when the locale names no known language.
    static std::string SystemLanguage();
    /// The same for a locale name ("de_DE.UTF-8", "pt-BR", "C").
    static std::string LanguageNameOfLocale(std::string_view locale);

    /// Local network when an interface other than loopback is up with an address, else not
    /// reachable; an override (the launcher's --offline sets NotReachable) wins.
    static NetworkReachability InternetReachability();
    static void SetReachabilityOverride(std::optional<NetworkReachability> reachability);
    /// Sees every answer InternetReachability() gives, as it is given (a recording keeps them);
    /// an empty function removes it.
    static void SetReachabilityObserver(std::function<void(NetworkReachability)> observer);

    /// Opens an http(s) URL in the user's browser (xdg-open, started without a shell).
    /// Anything else is refused with a warning. Returns whether it was handed on.
    static bool OpenURL(std::string_view url);
    /// Replaces the browser launcher (tests); an empty function restores xdg-open.
    static void SetUrlOpener(std::function<bool(const std::string&)> opener);
    /// Whether a text is an http:// or https:// URL with a host and no blanks or controls.
    static bool IsWebUrl(std::string_view url);

    /// Asks for the advertising id; the answer (id, tracking enabled, error text) comes on a
    /// later frame of the running engine. The desktop has none: it answers the all-zero id
    /// with tracking off. False (and no answer) without an engine.
    using AdvertisingIdAnswer =
        std::function<void(const std::string& id, bool trackingEnabled, const std::string& error)>;
    static bool RequestAdvertisingIdentifierAsync(AdvertisingIdAnswer answer);
    /// Makes the desktop answer like a phone would (tests and tools); Reset() restores the
    /// all-zero answer.
    static void SimulateAdvertisingId(std::string id, bool trackingEnabled);

    /// The product's name, which names its default data folder; the launcher sets it.
    static const std::string& ProductName();
    static void SetProductName(std::string name);
    /// A product's data folder by the XDG rules: $XDG_DATA_HOME/<product> when that is an
    /// absolute path, else ~/.local/share/<product> (home from $HOME, else the user's
    /// account). Creates it when missing unless `create` is false; a failure is logged and
    /// the path still given.
    static std::filesystem::path DefaultDataDirectory(std::string_view product, bool create = true);
    /// Where per-installation files live (the saved game, the device id): as set, else the
    /// product's default data folder.
    static std::filesystem::path DataDirectory();
    static void SetDataDirectory(std::filesystem::path directory);

    /// Forgets overrides, simulations and cached ids (tests, simulated relaunches).
    static void Reset();
};

class SystemInfo {
public:
    /// "Vendor Product" from the firmware tables, else the machine architecture.
    static std::string DeviceModel();
    /// "Linux <kernel> <distribution> 64bit".
    static std::string OperatingSystem();
    /// A random id made once per installation and kept in the data folder ("device-id");
    /// it reveals nothing about the machine. Stable across relaunches; 32 hex digits.
    static std::string DeviceUniqueIdentifier();
    /// Keeps `id` (32 hex digits) as this installation's device id, in the data folder; false
    /// when it is no such id or cannot be written. A replay restores the recorded one.
    static bool SetDeviceUniqueIdentifier(const std::string& id);
};

}  // namespace Platform
