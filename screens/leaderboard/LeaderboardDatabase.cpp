/*
 * Deals the made-up names and country flags out to seats, repeatably and without storing who sits
 * where. A request for a competitor turns the installation's seed, the league and the seat into an
 * index, which then picks from the name list or from the flag table's country codes. The seed
 * comes from the preference store and is made there on first use. The flag table is parsed from
 * JSON once per path and shared through a cache, while the player bypasses the draw with a fixed
 * name and flag.
 */
#include "screens/leaderboard/LeaderboardDatabase.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <numeric>
#include <random>

#include "foundation/log/ZepLog.h"
#include "platform/core/Console.h"
#include "platform/core/JsonRecord.h"
#include "platform/core/Template.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/render/Texture.h"

namespace Brawnfield {

namespace {

const ZephyrLog::ZepLog kFlagsLog{"CountryFlagsContainer", ZephyrLog::DebugLevels::Error};

// The transparent std::less<> lets Load look up a string_view without first building a
// std::string.
std::map<std::string, std::shared_ptr<const CountryFlagsContainer>, std::less<>>& FlagTables() {
    static std::map<std::string, std::shared_ptr<const CountryFlagsContainer>, std::less<>> tables;
    return tables;
}

// splitmix64: a small, well-mixed step; enough to turn a seed and a seat into a shuffle.
uint64_t Mix(uint64_t x) {
    // The arithmetic is meant to wrap at 64 bits, which unsigned types define. Changing a constant
    // or shift here would put other people on every seat, even with the same stored seed.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The index (into a list of `count`) on `seat`: seats are cut into runs of `count`, and each
// run is a fresh shuffle of the whole list, so neighbours never share an entry inside a run.
size_t IndexOnSeat(uint64_t seed, uint64_t list, CompetitorSeat seat, size_t count) {
    // With 40 entries, seat 43 gives s = 42, so run 1 and index 2 of that run's shuffle. `count`
    // must not be zero, since it divides here; both callers return early on an empty list.
    const uint64_t s = static_cast<uint64_t>(std::max(seat.Seat, 1) - 1);
    const uint64_t run = s / count;
    const size_t at = static_cast<size_t>(s % count);
    // League and run are mixed in, so each league and each run gets its own order. The list's
    // length shapes the shuffle too, so adding one name moves the others to new seats.
    uint64_t state = Mix(seed ^ Mix(list ^ Mix(static_cast<uint64_t>(seat.League) ^ Mix(run))));
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t{0});
    for (size_t i = count - 1; i > 0; --i) {
        state = Mix(state);
        std::swap(order[i], order[static_cast<size_t>(state % (i + 1))]);
    }
    return order[at];
}

// Separate numbers keep the two draws apart: with equal lengths and one shared number, a name
// would always come with the same flag.
constexpr uint64_t kNameList = 1, kFlagList = 2;

}  // namespace

// --- Flags --------------------------------------------------------------------------------------

void CountryFlagsContainer::Fields(Platform::FieldVisitor& f) {
    f.Field("DefaultFlag", DefaultFlag);
    f.Field("Flags", Flags);
}

std::shared_ptr<const CountryFlagsContainer> CountryFlagsContainer::Load(std::string_view resourcePath) {
    auto& tables = FlagTables();
    if (auto it = tables.find(resourcePath); it != tables.end()) return it->second;
    auto table = std::make_shared<CountryFlagsContainer>();
    Platform::Result<std::string> text = Platform::Resources::ReadText(resourcePath, ".json");
    if (!text) {
        Platform::Console::Error("CountryFlagsContainer: " + text.ErrorMessage() +
                                 "; every competitor shows the default flag");
    } else if (auto read = Platform::FromJsonOverwrite(*text, *table, resourcePath); !read) {
        Platform::Console::Error("CountryFlagsContainer: " + read.ErrorMessage() +
                                 "; every competitor shows the default flag");
        // A failed read may have filled part of the table, so an empty one takes its place.
        table = std::make_shared<CountryFlagsContainer>();
    }
    // Failed loads are cached as well, which keeps the error to one per path until ClearCache.
    tables.emplace(std::string(resourcePath), table);
    return table;
}

void CountryFlagsContainer::ClearCache() { FlagTables().clear(); }

std::shared_ptr<Platform::Sprite> CountryFlagsContainer::GetFlag(std::string_view countryCode) const {
    std::string code(countryCode);
    if (code.empty()) {
        kFlagsLog.Error("Country Code is NULL or EMPTY!!!", "GetFlag");
        code = "NaN";
    }
    // "NaN" becomes "nan" here too. The lambda takes unsigned char because std::tolower is
    // undefined for negative values.
    std::transform(code.begin(), code.end(), code.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::shared_ptr<Platform::Sprite> flag;
    if (Flags.TryGetValue(code, flag) && flag) return flag;
    return DefaultFlag;
}

// --- Database -----------------------------------------------------------------------------------

void LeaderboardDatabase::Fields(Platform::FieldVisitor& f) {
    f.Field("_countryFlagsContainer", _countryFlagsContainer);
    f.Field("_names", _names);
}

// The competitor codes are gathered together with the table, so GetFlag calls this before it tests
// whether that list is empty.
const CountryFlagsContainer* LeaderboardDatabase::Flags() {
    if (!_flags) {
        _flags = CountryFlagsContainer::Load(_countryFlagsContainer);
        for (const auto& [code, sprite] : _flags->Flags)
            if (code != PlayerCountryCode) _competitorCountryCodes.push_back(code);
    }
    return _flags.get();
}

uint64_t LeaderboardDatabase::InstallationSeed() {
    if (_seed) return *_seed;
    Platform::PreferenceStore& store = Platform::Prefs::Get();
    // A value of another type counts as no seed and is overwritten below.
    if (store.TypeOf(SeedKey) == Platform::PrefType::Long) {
        _seed = static_cast<uint64_t>(store.GetLong(SeedKey));
    } else {
        if (store.HasKey(SeedKey))
            Platform::Console::Warning(std::string("LeaderboardDatabase: '") + SeedKey +
                                       "' is not a 64-bit integer; a new seed is made (new competitors)");
        std::random_device entropy;
        // Two 32-bit draws fill the high and low halves; the casts to and from int64_t keep every
        // bit.
        const uint64_t seed = (static_cast<uint64_t>(entropy()) << 32) ^ entropy();
        store.SetLong(SeedKey, static_cast<int64_t>(seed));
        _seed = seed;
    }
    return *_seed;
}

std::string LeaderboardDatabase::GetName(bool isPlayer, CompetitorSeat seat) {
    if (isPlayer) return PlayerName;
    if (_names.empty()) {
        if (!_warnedNoNames)
            Platform::Console::Warning("LeaderboardDatabase: '_names' is empty; competitors show no name");
        _warnedNoNames = true;
        return {};
    }
    return _names[IndexOnSeat(InstallationSeed(), kNameList, seat, _names.size())];
}

std::shared_ptr<Platform::Sprite> LeaderboardDatabase::GetFlag(bool isPlayer, CompetitorSeat seat) {
    const CountryFlagsContainer* flags = Flags();
    if (isPlayer) return flags->GetFlag(PlayerCountryCode);
    if (_competitorCountryCodes.empty()) return flags->DefaultFlag;
    const size_t at = IndexOnSeat(InstallationSeed(), kFlagList, seat, _competitorCountryCodes.size());
    return flags->GetFlag(_competitorCountryCodes[at]);
}

}  // namespace Brawnfield
