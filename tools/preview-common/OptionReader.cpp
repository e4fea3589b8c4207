/*
 * Walks a command line with one index that typed reads move from an option onto its value. Next
 * steps to an option, a read such as Whole or Size fetches the value through Value, checks it and
 * either fills the output or records a reason. The first failed read makes Next return false, so a
 * caller can ignore the reads' results and check Failed once after its loop.
 */
#include "tools/preview-common/OptionReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace PreviewTools {
namespace {

template <class T>
bool ParseNumber(std::string_view text, T& out) {
    // The whole text must be used up: "12px" stops at the "p" and is refused, though `out` already
    // holds 12. from_chars also takes no leading space or plus sign.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace

// The first call stays at index 0. Later ones step past the current argument, which is the option
// itself for a flag or its value after a read.
bool OptionReader::Next() {
    if (Failed()) return false;
    if (_started) ++_at;
    _started = true;
    return _at < _args.size();
}

// Takes the next argument whatever it looks like, so "-1" reaches the range checks, and a word
// starting with dashes is taken as a value too. On success the index rests on the value, and
// Option() then returns that value rather than the option's name.
bool OptionReader::Value(const char* what) {
    if (_at + 1 >= _args.size()) {
        _error = Option() + " needs " + what;
        return false;
    }
    _value = _args[_at + 1];
    ++_at;
    return true;
}

bool OptionReader::Fail(const std::string& needs) {
    // The option's name is one step back once its value has been taken.
    _error = _args[_at - 1] + " needs " + needs + ", got '" + _value + "'";
    return false;
}

bool OptionReader::Text(std::string& out, const char* what, bool nonEmpty) {
    if (!Value(what)) return false;
    if (nonEmpty && _value.empty()) {
        _error = _args[_at - 1] + " needs " + what;
        return false;
    }
    out = _value;
    return true;
}

bool OptionReader::Whole(int& out, int minimum) {
    if (!Value("a whole number")) return false;
    // `out` is written before the range is checked, so after a refusal it may hold the refused
    // number.
    if (ParseNumber(_value, out) && out >= minimum) return true;
    return Fail("a whole number of at least " + std::to_string(minimum));
}

bool OptionReader::Whole(long long& out) {
    if (!Value("a whole number")) return false;
    if (ParseNumber(_value, out)) return true;
    return Fail("a whole number");
}

bool OptionReader::Whole(unsigned long long& out) {
    if (!Value("a whole number")) return false;
    if (ParseNumber(_value, out)) return true;
    return Fail("a whole number");
}

bool OptionReader::Seconds(double& out) {
    if (!Value("a time in seconds")) return false;
    // from_chars also reads "inf" and "nan", which the finite check turns away.
    if (ParseNumber(_value, out) && std::isfinite(out) && out >= 0.0) return true;
    return Fail("a time in seconds (like 1.5)");
}

bool OptionReader::Amount(double& out, const char* what) {
    if (!Value(what)) return false;
    if (ParseNumber(_value, out) && std::isfinite(out) && out >= 0.0) return true;
    return Fail(what);
}

bool OptionReader::WholeIn(int& out, int low, int high, const char* what) {
    if (!Value(what)) return false;
    if (ParseNumber(_value, out) && out >= low && out <= high) return true;
    return Fail(what);
}

bool OptionReader::Size(int& width, int& height) {
    if (!Value("a size like 540x1170")) return false;
    const std::string_view v = _value;
    // Splits at the first x: "540x1170" gives "540" and "1170", while "540x1170x2" fails because
    // "1170x2" is not a whole number.
    const size_t x = v.find('x');
    if (x != std::string_view::npos && ParseNumber(v.substr(0, x), width) &&
        ParseNumber(v.substr(x + 1), height) && width > 0 && height > 0 && width <= 8192 && height <= 8192)
        return true;
    return Fail("a size like 540x1170");
}

bool OptionReader::Triple(float& x, float& y, float& z, const char* what) {
    if (!Value(what)) return false;
    // "1,2" converts only two numbers and is refused. The finite checks are needed because %f
    // accepts "nan" and "inf".
    if (std::sscanf(_value.c_str(), "%f,%f,%f", &x, &y, &z) == 3 && std::isfinite(x) && std::isfinite(y) &&
        std::isfinite(z))
        return true;
    return Fail(what);
}

bool OptionReader::OneOf(std::string& out, const std::vector<std::string>& choices, const char* what,
                         const std::string& reason) {
    if (!Value(what)) return false;
    if (std::find(choices.begin(), choices.end(), _value) != choices.end()) {
        out = _value;
        return true;
    }
    // Uses the caller's wording instead of Fail's, so `reason` has to name the option itself.
    _error = reason + ", not '" + _value + "'";
    return false;
}

// Works only before a value is read, while the index is still on the option.
void OptionReader::Unknown() { _error = "unknown option '" + Option() + "' (see --help)"; }

// The reason must not be empty, since Failed is judged by the error text alone.
void OptionReader::Refuse(std::string reason) { _error = std::move(reason); }

}  // namespace PreviewTools
