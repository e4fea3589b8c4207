#pragma once
// The made-up competitors of the league table: first names and country flags.
//
// A competitor is known by its seat: its league and its rank among that league's
// competitors with the player left out (seat 1 is the best). Seats never move, so the
// player overtakes the same people on every showing and a relaunch shows the same names
// and flags at the same places. Which name and flag sit on a seat is drawn from a seed made
// once per installation and kept in the preference store under SeedKey, so two
// installations see different people. Within each run of as many seats as there are names
// (or flags) no name (or flag) repeats.
//
// Sections: CountryFlagsContainer · CompetitorSeat · LeaderboardDatabase

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/utils/SerializableDictionary.h"
#include "platform/core/GameObject.h"

namespace Platform {
class Sprite;
}

namespace Brawnfield {

// ---------------------------------------------------------------------------------------
using CountryFlagsDictionary =
    ZephyrUtils::SerializableDictionary<std::string, std::shared_ptr<Platform::Sprite>>;

/// Flag sprites by lower-case country code, with a default for unknown codes. Data: a JSON
/// file under resources/ ({"DefaultFlag": sprite, "Flags": {"m_keys": [...], "m_values": [...]}}).
class CountryFlagsContainer {
public:
    /// Reads the file "path.json" under resources/ once per path (cached). A missing or broken
    /// file logs one error and gives an empty table, so every competitor shows the default flag.
    static std::shared_ptr<const CountryFlagsContainer> Load(std::string_view resourcePath);
    /// Forgets loaded tables (files changed on disk, tests).
    static void ClearCache();

    /// The flag for a code in any case; the default flag for a code the table lacks. An empty
    /// code logs "Country Code is NULL or EMPTY!!!" and is looked up as "NaN".
    std::shared_ptr<Platform::Sprite> GetFlag(std::string_view countryCode) const;

    std::shared_ptr<Platform::Sprite> DefaultFlag;
    CountryFlagsDictionary Flags;
    void Fields(Platform::FieldVisitor& f);
};

// ---------------------------------------------------------------------------------------
/// Which competitor a row shows: `Seat` 1 is the league's best competitor.
struct CompetitorSeat {
    int League = 0;
    int Seat = 1;
};

// ---------------------------------------------------------------------------------------
class LeaderboardDatabase : public Platform::Component {
public:
    static constexpr const char* PlayerName = "YOU";
    /// The player's own flag in the flag table; never given to a competitor.
    static constexpr const char* PlayerCountryCode = "row";
    /// Preference key of the installation's seed (a 64-bit integer).
    static constexpr const char* SeedKey = "LeaderboardNamesSeed";

    /// "YOU" for the player, else the made-up first name on `seat`.
    std::string GetName(bool isPlayer, CompetitorSeat seat);
    /// The "row" flag for the player, else the flag on `seat`. Null only without any flag data.
    std::shared_ptr<Platform::Sprite> GetFlag(bool isPlayer, CompetitorSeat seat);

    /// The installation's seed: read from the preference store, or made from the system's
    /// entropy and stored on first use. Never draws from the game's random generator, so a
    /// seeded run replays the same whatever the table shows.
    uint64_t InstallationSeed();

    void Fields(Platform::FieldVisitor& f) override;

private:
    const CountryFlagsContainer* Flags();

    std::string _countryFlagsContainer = "Data/CountryFlags";
    std::vector<std::string> _names;

    std::shared_ptr<const CountryFlagsContainer> _flags;
    std::vector<std::string> _competitorCountryCodes;  // the table's codes without the player's
    std::optional<uint64_t> _seed;
    bool _warnedNoNames = false;
};

}  // namespace Brawnfield
