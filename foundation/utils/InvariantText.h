#pragma once
// Numbers and booleans as text in the invariant culture: "." as decimal point, no group
// separators. This is the one number format of the game (the "device's current" format
// too), so every text the GM protocol and the remote settings read or write goes through it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ZephyrUtils::InvariantText {

/// Optional blanks, an optional sign, decimal digits, optional blanks; nothing else.
std::optional<int32_t> ParseInt32(std::string_view text);
std::optional<int64_t> ParseInt64(std::string_view text);
/// Decimal or exponent notation (blanks around allowed); no hex, no group separators.
std::optional<double> ParseDouble(std::string_view text);
std::optional<float> ParseFloat(std::string_view text);
/// "True"/"False" in any letter case, blanks around allowed.
std::optional<bool> ParseBool(std::string_view text);

/// Shortest text that reads back as the same value ("1.2", "0.1", "1E+20", "NaN").
std::string FormatDouble(double value);
std::string FormatFloat(float value);
inline std::string FormatBool(bool value) { return value ? "True" : "False"; }

}  // namespace ZephyrUtils::InvariantText
