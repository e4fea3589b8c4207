/*
 * Moves stats between the caller's map and the protected preferences. Initialize adopts the map,
 * loads each key that has a stored value, seeds the others with their defaults, and starts a
 * coroutine that writes back whatever has become dirty. Two pieces of static state carry this: the
 * pointer to the adopted map, which must be set before stats are looked up by key, and the
 * protected store, built on first use from the installed preferences. Reset clears both. The
 * StatType of an entry picks the stored form: dates travel as 64-bit ticks and composite stats as
 * JSON text.
 */
#include "gameplay/stats/PlayerStats.h"

#include <iterator>
#include <random>
#include <sstream>

#include "foundation/coroutine/CoroutineController.h"
#include "platform/core/Console.h"
#include "platform/core/Format.h"
#include "platform/core/ProcessState.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/prefs/ProtectedPreferences.h"

namespace HalStats {

using Platform::Format;

const ZephyrLog::ZepLog PlayerStats::Log{"PlayerStats", ZephyrLog::DebugLevels::Info};
const ZephyrLog::ZepLog TempStats::Log{"PlayerStats", ZephyrLog::DebugLevels::Info};

std::string_view StatTypeName(StatType type) {
    switch (type) {
        case StatType::Int:
            return "Int32";
        case StatType::Float:
            return "Single";
        case StatType::Long:
            return "Int64";
        case StatType::Bool:
            return "Boolean";
        case StatType::String:
            return "String";
        case StatType::Date:
            return "DateTime";
        case StatType::ObservableList:
            return "ObservableList";
        case StatType::ObservableDict:
            return "ObservableDict";
        case StatType::ObservableModel:
            return "IObservableModel";
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers that check
    // enum switches can point out a new enumerator.
    return "Object";
}

// A missing map, a missing key and a null entry all end in the same exception, so callers get a
// usable reference or nothing. The store name serves only the message.
BaseStat& detail::Lookup(StatMap* map, const std::string& key, std::string_view store) {
    std::shared_ptr<BaseStat> stat;
    if (!map || !map->TryGetValue(key, stat) || !stat)
        throw std::out_of_range("The given key '" + key + "' was not present in the " + std::string(store) +
                                " dictionary.");
    return *stat;
}

namespace {
// A function-local static is built at the first call, so use does not depend on the initialisation
// order of other files. The pointer stays null until Store() fills it and after Reset().
std::unique_ptr<Platform::ProtectedPreferences>& ProtectedStore() {
    static std::unique_ptr<Platform::ProtectedPreferences> store;
    return store;
}

// For log lines only, not for storage: the stream's default precision keeps six significant
// digits, so the float 1234567 reads 1.23457e+06.
std::string ValueText(const StatValue& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, Platform::DateTime>)
                return x.ToInvariantGeneral();
            else if constexpr (std::is_same_v<X, bool>)
                return x ? "True" : "False";
            else if constexpr (std::is_same_v<X, std::string>)
                return x;
            else {
                std::ostringstream out;
                out << x;
                return out.str();
            }
        },
        v);
}
}  // namespace

// Appends to the whole name instead of replacing the extension: "prefs.json" gives
// "prefs.json.key" in the same directory.
std::filesystem::path PlayerStats::SecretFile(const std::filesystem::path& storeFile) {
    std::filesystem::path secret = storeFile;
    secret += ".key";
    return secret;
}

Platform::ProtectedPreferences& PlayerStats::Store() {
    auto& store = ProtectedStore();
    // The preferences are looked up once and then kept by the protected layer, so they must be
    // installed before the first call; Reset() is what makes a later call look them up again.
    if (!store) {
        Platform::PreferenceStore& prefs = Platform::Prefs::Get();
        if (prefs.File().empty()) {
            // Nothing outlives the process: a fresh random secret per session.
            std::random_device entropy;
            std::string secret(32, '\0');
            for (char& c : secret) c = static_cast<char>(entropy());
            store = std::make_unique<Platform::ProtectedPreferences>(prefs, std::move(secret));
        } else {
            store = std::make_unique<Platform::ProtectedPreferences>(prefs, SecretFile(prefs.File()));
        }
    }
    return *store;
}

void PlayerStats::Initialize(StatMap& stats) {
    _stats = &stats;
    for (size_t i = 0; i < _stats->Count(); ++i) {
        // Copied, because PopulateFromPreferences replaces the entry under this key while the loop
        // runs. Entries must not be null: both branches read the stat's type.
        const std::string key = std::next(_stats->begin(), static_cast<std::ptrdiff_t>(i))->first;
        if (Store().HasKey(key))
            PopulateFromPreferences(key);
        else
            SaveToPreferences(key, (*_stats)[key]->GetStatType());
    }
    ZephyrCoroutine::CoroutineController::StartCoroutine(SavePlayerStatsCoroutine(15.0f));
}

bool PlayerStats::HasStat(const std::string& key) { return _stats && _stats->ContainsKey(key); }

template <class T>
T PlayerStats::LoadValueFromPreferences(const std::string& key) {
    auto& store = Store();
    if constexpr (std::is_same_v<T, int>)
        return store.GetInt(key);
    else if constexpr (std::is_same_v<T, float>)
        return store.GetFloat(key);
    else if constexpr (std::is_same_v<T, std::string>)
        return store.GetString(key);
    else if constexpr (std::is_same_v<T, bool>)
        return store.GetBool(key);
    else if constexpr (std::is_same_v<T, int64_t>)
        return store.GetLong(key);
    else
        throw InvalidCastException("Specified cast is not valid: no preference of this type");
}
// The template's body is visible only in this file, so other files can link against just these
// five types.
template int PlayerStats::LoadValueFromPreferences<int>(const std::string&);
template float PlayerStats::LoadValueFromPreferences<float>(const std::string&);
template std::string PlayerStats::LoadValueFromPreferences<std::string>(const std::string&);
template bool PlayerStats::LoadValueFromPreferences<bool>(const std::string&);
template int64_t PlayerStats::LoadValueFromPreferences<int64_t>(const std::string&);

void PlayerStats::PopulateFromPreferences(const std::string& key) {
    Log.Debug("Populating " + key);
    // A reference into the caller's map: assigning to it swaps the stat object itself. Listeners
    // on the old stat's Changed do not carry over, so subscribe and keep pointers only after
    // Initialize.
    std::shared_ptr<BaseStat>& entry = (*_stats)[key];
    const StatType type = entry->GetStatType();
    // A loaded value goes through the constructor: taken as stored, not clamped, not dirty.
    switch (type) {
        case StatType::Int: {
            auto& old = static_cast<IntStat&>(*entry);
            const int v = LoadValueFromPreferences<int>(key);
            // The range is read from the old stat before the assignment releases it. With a range
            // of 0 to 10 and 25 stored, Get returns 25 until a Set; Set(30) then clamps to 10.
            entry = std::make_shared<IntStat>(old.Min, old.Max, v);
            Log.Info(Format("Value {0} with Key {1} Loaded", v, key));
            break;
        }
        case StatType::Float: {
            auto& old = static_cast<FloatStat&>(*entry);
            const float v = LoadValueFromPreferences<float>(key);
            entry = std::make_shared<FloatStat>(old.Min, old.Max, v);
            Log.Info(Format("Value {0} with Key {1} Loaded", v, key));
            break;
        }
        case StatType::String: {
            const std::string v = LoadValueFromPreferences<std::string>(key);
            entry = std::make_shared<StringStat>(v);
            Log.Info(Format("Value {0} with Key {1} Loaded", v, key));
            break;
        }
        case StatType::ObservableList:
        case StatType::ObservableDict:
        case StatType::ObservableModel: {
            const std::string v = LoadValueFromPreferences<std::string>(key);
            // Rebuilt in place, since the container's element type is known only to the stat
            // itself. The cast relies on these three types being reported only by classes derived
            // from StringStat.
            static_cast<StringStat&>(*entry).Reconstruct(v);
            Log.Info(Format("Value {0} with Key {1} Loaded", v, key));
            break;
        }
        case StatType::Bool: {
            const bool v = LoadValueFromPreferences<bool>(key);
            entry = std::make_shared<BoolStat>(v);
            Log.Info(Format("Value {0} with Key {1} Loaded", v, key));
            break;
        }
        case StatType::Long: {
            auto& old = static_cast<LongStat&>(*entry);
            const int64_t v = LoadValueFromPreferences<int64_t>(key);
            entry = std::make_shared<LongStat>(old.Min, old.Max, v);
            Log.Info(Format("Value {0} with key {1} Loaded", v, key));
            break;
        }
        case StatType::Date: {
            const int64_t ticks = LoadValueFromPreferences<int64_t>(key);
            entry = std::make_shared<DateStat>(ticks);
            Log.Info(
                Format("Value {0} with key {1} Loaded", Platform::DateTime(ticks).ToInvariantGeneral(), key));
            break;
        }
        default:
            throw InvalidCastException(
                Format("Wrong Type {0} in default player data dictionary ", StatTypeName(type)));
    }
}

// The type must be the stat's own, otherwise Get throws InvalidCastException before anything is
// written. The dirty flag is left to the caller.
void PlayerStats::SaveToPreferences(const std::string& key, StatType type) {
    auto& store = Store();
    BaseStat& stat = detail::Lookup(_stats, key, "PlayerStats");
    switch (type) {
        case StatType::Int:
            store.SetInt(key, stat.Get<int>());
            break;
        case StatType::Float:
            store.SetFloat(key, stat.Get<float>());
            break;
        case StatType::String:
            store.SetString(key, stat.Get<std::string>());
            break;
        case StatType::ObservableList:
        case StatType::ObservableDict:
        case StatType::ObservableModel:
            // Get<std::string>() would throw here, because a composite stat does not report
            // StatType::String; its JSON text is read from Current instead.
            if (auto* s = dynamic_cast<StringStat*>(&stat)) store.SetString(key, s->Current);
            return;
        case StatType::Bool:
            store.SetBool(key, stat.Get<bool>());
            break;
        case StatType::Long:
            store.SetLong(key, stat.Get<int64_t>());
            break;
        case StatType::Date:
            store.SetLong(key, stat.Get<Platform::DateTime>().Ticks());
            break;
        default:
            throw InvalidCastException("Specified cast is not valid: unsupported stat type");
    }
    Log.Info(Format("Value {0} with Key {1} Saved", ValueText(stat.GetValue()), key), "SaveToPreferences");
}

void PlayerStats::SaveDirtyStats() {
    // Pause, quit or a timer pass can come before Initialize or after Reset; there is nothing to
    // save then.
    if (!_stats) return;
    Platform::PreferenceStore::Batch batch(Store().Store());
    for (auto& [key, stat] : *_stats) {
        if (!stat || !stat->IsDirty()) continue;
        const StatType type = stat->GetStatType();
        SaveToPreferences(key, type);
        // Cleared only after the write, so a stat whose save throws stays dirty for the next pass.
        // Clearing does not raise Changed.
        stat->SetIsDirty(false);
        Log.Info(Format(" {0} stat saved as {1}", key, StatTypeName(type)), "SaveTimerCoroutine");
    }
}

Platform::Routine PlayerStats::SavePlayerStatsCoroutine(float waitTime) {
    for (;;) {
        SaveDirtyStats();
        co_yield Platform::WaitForSecondsRealtime{waitTime};
    }
}

// Only the pointer is dropped; the map belongs to the caller. Unsaved changes are not written, so
// call SaveDirtyStats first if they matter.
void PlayerStats::Reset() {
    _stats = nullptr;
    ProtectedStore().reset();
}

namespace {
const Platform::ProcessReset kPlayerStatsReset{"PlayerStats", Platform::ResetStage::Game,
                                               &PlayerStats::Reset};
const Platform::ProcessReset kTempStatsReset{"TempStats", Platform::ResetStage::Game, &TempStats::Reset};
}  // namespace

}  // namespace HalStats
