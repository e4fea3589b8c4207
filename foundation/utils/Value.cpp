/*
 * Implements an insertion-ordered string map, conversions between JSON-like values and plain C++
 * types, and reading and writing of JSON text. The map keeps its entries in a vector and, once
 * there are enough of them, a hash table of entry numbers beside it; any change to entry positions
 * must be followed by a rebuild of that table. Parsing moves a cursor over the text and collects
 * open containers on a heap stack, moving each finished one into its parent. Writing goes the
 * other way by recursion and leaves scalars and key escaping to nlohmann. Failures come back as
 * empty optionals, with a message where the caller asks for one.
 */
#include "foundation/utils/Value.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "foundation/utils/InvariantText.h"

namespace ZephyrUtils {

// --- ValueMap ------------------------------------------------------------------------------

namespace {
// The hash lives only in memory: std::hash may give other results in another build or run, so it
// must not be stored.
uint64_t HashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }
// A slot keeps the upper half of its key's hash, which also places it, so the table can grow
// without hashing a key again or touching the entries.
uint64_t TagOf(uint64_t hash) { return hash & 0xFFFFFFFF00000000ull; }
// The mask works only because the table size is a power of two. With 32 slots the mask is 31, so
// the lowest five bits of the tag's upper half choose the starting slot.
size_t HomeOf(uint64_t tag, size_t mask) { return static_cast<size_t>(tag >> 32) & mask; }
// Adding 1 keeps a used slot from ever being 0: entry 0 with an all-zero tag is stored as 1, while
// 0 is left to mean empty.
uint64_t SlotOf(uint64_t hash, size_t entry) { return TagOf(hash) | (entry + 1); }
// Undoes SlotOf, so it must not be given an empty slot: 0 - 1 would wrap to a huge index.
size_t EntryOf(uint64_t slot) { return static_cast<size_t>(slot & 0xFFFFFFFFull) - 1; }
}  // namespace

// Walks from the key's home slot, wrapping at the end, until it meets the key or a hole. It needs
// a table that exists and has at least one empty slot, otherwise the mask is meaningless or the
// loop never ends; the 70% limit in Set keeps such a hole.
size_t ValueMap::Probe(std::string_view key, uint64_t hash) const {
    const size_t mask = _slots.size() - 1;
    const uint64_t tag = TagOf(hash);
    size_t slot = HomeOf(tag, mask);
    for (; _slots[slot] != 0; slot = (slot + 1) & mask)
        if (TagOf(_slots[slot]) == tag && _entries[EntryOf(_slots[slot])].first == key) break;
    return slot;
}

// An empty table is the sign of a small map, not of an empty one, so the entries are then compared
// one by one.
std::ptrdiff_t ValueMap::IndexOf(std::string_view key) const {
    if (_slots.empty()) {
        for (size_t i = 0; i < _entries.size(); ++i)
            if (_entries[i].first == key) return static_cast<std::ptrdiff_t>(i);
        return -1;
    }
    // Probe stops either on the key's slot or on an empty one, so a 0 here means the key is
    // absent.
    const uint64_t slot = _slots[Probe(key, HashOf(key))];
    return slot == 0 ? -1 : static_cast<std::ptrdiff_t>(EntryOf(slot));
}

const Value* ValueMap::Find(std::string_view key) const {
    const std::ptrdiff_t i = IndexOf(key);
    return i < 0 ? nullptr : &_entries[static_cast<size_t>(i)].second;
}

// The pointer goes into the entry vector, so an append that reallocates it or a removal that
// shifts it leaves the pointer stale.
Value* ValueMap::Find(std::string_view key) {
    const std::ptrdiff_t i = IndexOf(key);
    return i < 0 ? nullptr : &_entries[static_cast<size_t>(i)].second;
}

// Both branches look for the key first, so keys stay unique; Place and Reindex rely on that, since
// they never compare keys.
void ValueMap::Set(std::string key, Value value) {
    if (_slots.empty()) {
        if (Value* existing = Find(key)) {
            *existing = std::move(value);
            return;
        }
        _entries.emplace_back(std::move(key), std::move(value));
        // The ninth entry brings the map to the threshold and builds the first table, with 32
        // slots. From then on the indexed branch below is taken.
        if (_entries.size() >= kIndexedFrom) Reindex();
        return;
    }
    // The hash is taken before the key is moved into the entries, and serves the probe, the repeat
    // after growing and the stored slot.
    const uint64_t hash = HashOf(key);
    size_t slot = Probe(key, hash);
    if (_slots[slot] != 0) {
        _entries[EntryOf(_slots[slot])].second = std::move(value);
        return;
    }
    // Counts the entry about to be added. With 32 slots, 22 entries give 220 against 224 and fit,
    // while the 23rd gives 230 and doubles the table to 64.
    if ((_entries.size() + 1) * 10 > _slots.size() * 7) {
        Grow();
        // Growing changes the mask and moves the slots, so the position found before it no longer
        // applies.
        slot = Probe(key, hash);
    }
    _entries.emplace_back(std::move(key), std::move(value));
    // The append comes first, so the new entry's index is the size minus one.
    _slots[slot] = SlotOf(hash, _entries.size() - 1);
}

bool ValueMap::Remove(std::string_view key) {
    const std::ptrdiff_t i = IndexOf(key);
    if (i < 0) return false;
    _entries.erase(_entries.begin() + i);
    // Erasing moves each later entry down by one, which makes the indexes held in their slots
    // wrong, so the table is rebuilt. Falling from nine entries to eight drops it altogether.
    Reindex();
    return true;
}

// Takes the first hole without looking for an equal key, so callers must pass only slots of
// distinct keys and a table with room.
void ValueMap::Place(uint64_t slot) {
    const size_t mask = _slots.size() - 1;
    size_t at = HomeOf(TagOf(slot), mask);
    while (_slots[at] != 0) at = (at + 1) & mask;
    _slots[at] = slot;
}

void ValueMap::Reindex() {
    // Cleared before the size test, so that a map below the threshold is left with no table and
    // IndexOf goes back to the plain scan.
    _slots.clear();
    if (_entries.size() < kIndexedFrom) return;
    // Sixteen entries still fit in 32 slots; seventeen need 34 and get 64.
    size_t size = 32;
    while (size < _entries.size() * 2) size *= 2;  // at most half full after a rebuild
    _slots.assign(size, 0);
    for (size_t i = 0; i < _entries.size(); ++i) Place(SlotOf(HashOf(_entries[i].first), i));
}

void ValueMap::Grow() {
    std::vector<uint64_t> old(_slots.size() * 2, 0);
    // After the swap the new, zeroed table is in place and the old slots are at hand to be placed
    // again. The entries have not moved, so the slot values stay valid and only their positions
    // change.
    old.swap(_slots);
    for (const uint64_t slot : old)
        if (slot != 0) Place(slot);
}

// --- Value ---------------------------------------------------------------------------------

std::string Value::ToText() const {
    // Each scalar case can dereference its accessor unchecked, because the type tag has just named
    // the alternative that is held.
    switch (GetType()) {
        case Type::Null:
            return {};
        case Type::Bool:
            return *AsBool() ? "True" : "False";
        case Type::Int:
            return std::to_string(*AsInt());
        case Type::Double:
            return InvariantText::FormatDouble(*AsDouble());
        case Type::String:
            return *AsString();
        case Type::List:
        case Type::Map:
            return {};
    }
    return {};
}

namespace {
// Gives nothing for null, lists and maps. Integers beyond 2^53 may lose their low digits here,
// which is why ToInteger handles integers before it calls this.
std::optional<double> NumberOf(const Value& v) {
    if (const auto* i = v.AsInt()) return static_cast<double>(*i);
    if (const auto* d = v.AsDouble()) return *d;
    if (const auto* b = v.AsBool()) return *b ? 1.0 : 0.0;
    if (const auto* s = v.AsString()) return InvariantText::ParseDouble(*s);
    return std::nullopt;
}

// Integers are range-checked exactly and text goes to the integer parsers, so only doubles and
// bools take the rounding path below.
template <class Int>
std::optional<Int> ToInteger(const Value& v) {
    if (const auto* i = v.AsInt()) {
        if (*i < std::numeric_limits<Int>::min() || *i > std::numeric_limits<Int>::max()) return std::nullopt;
        return static_cast<Int>(*i);
    }
    if (const auto* s = v.AsString()) {
        // Text converts only when it is a whole number, as the standard conversion does.
        if constexpr (sizeof(Int) == 4)
            return InvariantText::ParseInt32(*s);
        else
            return InvariantText::ParseInt64(*s);
    }
    const auto d = NumberOf(v);
    // NaN and the infinities must leave here: NaN would pass both range comparisons below, and
    // casting it to an integer is undefined.
    if (!d || !std::isfinite(*d)) return std::nullopt;
    const double rounded = std::nearbyint(*d);  // default rounding mode: halves to even
    // The upper bound is written as minus the minimum, 2^31 or 2^63, because the largest int64 has
    // no exact double and would round up to 2^63. For 32 bits, 2147483647.4 rounds to 2147483647
    // and passes, while 2147483647.5 rounds to 2147483648 and is refused.
    if (rounded < static_cast<double>(std::numeric_limits<Int>::min()) ||
        rounded >= -static_cast<double>(std::numeric_limits<Int>::min()))
        return std::nullopt;
    return static_cast<Int>(rounded);
}
}  // namespace

template <>
std::optional<int32_t> ConvertValue<int32_t>(const Value& value) {
    return ToInteger<int32_t>(value);
}
template <>
std::optional<int64_t> ConvertValue<int64_t>(const Value& value) {
    return ToInteger<int64_t>(value);
}
template <>
std::optional<double> ConvertValue<double>(const Value& value) {
    return NumberOf(value);
}
template <>
std::optional<float> ConvertValue<float>(const Value& value) {
    if (const auto* s = value.AsString()) return InvariantText::ParseFloat(*s);
    const auto d = NumberOf(value);
    if (!d) return std::nullopt;
    // A finite double outside float's range, such as 1e39, gives nothing, as casting it would be
    // undefined. Infinities and NaN skip this test and carry over to float.
    if (std::isfinite(*d) && std::fabs(*d) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(*d);
}
template <>
std::optional<bool> ConvertValue<bool>(const Value& value) {
    if (const auto* b = value.AsBool()) return *b;
    if (const auto* s = value.AsString()) return InvariantText::ParseBool(*s);
    if (const auto* i = value.AsInt()) return *i != 0;
    // NaN compares unequal to zero, so it converts to true.
    if (const auto* d = value.AsDouble()) return *d != 0.0;
    return std::nullopt;
}
template <>
std::optional<std::string> ConvertValue<std::string>(const Value& value) {
    // ToText returns empty text for these types; testing them first keeps "no conversion" distinct
    // from a string that is really empty.
    if (value.IsNull() || value.IsList() || value.IsMap()) return std::nullopt;
    return value.ToText();
}

// --- Json ----------------------------------------------------------------------------------

namespace {

// Reads JSON text (RFC 8259, strict: UTF-8 checked, no comments, nothing after the value)
// straight into Values, with an explicit stack (no recursion), so hostile nesting can neither
// overflow the stack nor build a huge tree. One pass over the text; strings are copied in
// runs, not byte by byte.
class Reader {
public:
    // Holds bare pointers into the text, which must outlive the reader. The cursor, stack and
    // error are not reset, so one reader serves one Read.
    explicit Reader(std::string_view text)
        : _begin(text.data()), _p(text.data()), _end(text.data() + text.size()) {}

    std::optional<Value> Read(std::string& error) {
        std::optional<Value> result = ReadAll();
        // The cursor still stands where reading stopped, so it gives the zero-based offset. For
        // "[1,]" the message names byte 3, the bracket found where a value should be.
        if (!result) error = "not valid JSON at byte " + std::to_string(_p - _begin) + ": " + _error;
        return result;
    }

private:
    // A container still being filled. isMap tells whether map or list is in use, and key holds the
    // member name that waits for its value.
    struct Frame {
        ValueMap map;
        ValueList list;
        std::string key;
        bool isMap;
    };

    // The outer loop starts a value and the inner loop files finished ones. For {"a":[1]} a map
    // frame takes the key a, a list frame opens, and 1 is added to it; the closing bracket turns
    // the list into a value, which goes into the map under a, and the closing brace then yields
    // the root.
    std::optional<Value> ReadAll() {
        SkipSpace();
        for (;;) {
            Value value;
            // A value, or the opening of a container.
            if (_p == _end) return Fail("the text ends where a value should be");
            const char c = *_p;
            if (c == '{' || c == '[') {
                // Tested before the push, so 128 open containers are accepted and the opening of
                // one more fails, with the cursor still on its bracket.
                if (static_cast<int>(_stack.size()) >= Json::MaxDepth)
                    return Fail("JSON nests deeper than " + std::to_string(Json::MaxDepth) + " levels");
                ++_p;
                _stack.push_back(Frame{{}, {}, {}, c == '{'});
                SkipSpace();
                // Empty containers are closed here because the inner loop looks for a closing
                // bracket only after a value. That also makes a trailing comma an error.
                if (_p < _end && *_p == (c == '{' ? '}' : ']')) {
                    ++_p;
                    value = Close();
                } else if (c == '{') {
                    if (!ReadKey()) return std::nullopt;
                    continue;
                } else {
                    continue;
                }
            } else if (!ReadScalar(value)) {
                return std::nullopt;
            }
            // The value is complete: put it where it belongs, then close what it completes.
            for (;;) {
                // With no open container left, the finished value is the root, and only white
                // space may follow it.
                if (_stack.empty()) {
                    SkipSpace();
                    if (_p != _end) return Fail("text after the end of the value");
                    return value;
                }
                // This reference dies when Close pops the frame, so it is fetched anew on each
                // pass. A repeated member name replaces the earlier value but keeps its place:
                // {"a":1,"b":2,"a":3} gives a = 3, then b = 2.
                Frame& top = _stack.back();
                if (top.isMap)
                    top.map.Set(std::move(top.key), std::move(value));
                else
                    top.list.push_back(std::move(value));
                SkipSpace();
                if (_p == _end) return Fail(top.isMap ? "an object is not closed" : "a list is not closed");
                if (*_p == ',') {
                    ++_p;
                    SkipSpace();
                    if (top.isMap && !ReadKey()) return std::nullopt;
                    break;  // the next value
                }
                if (*_p != (top.isMap ? '}' : ']'))
                    return Fail(top.isMap ? "expected ',' or '}' in an object"
                                          : "expected ',' or ']' in a list");
                ++_p;
                // The closed container becomes the finished value, and the next pass files it in
                // its own parent.
                value = Close();
            }
        }
    }

    // Moves the frame out before popping it, so the contents reach the Value without a deep copy.
    Value Close() {
        Frame frame = std::move(_stack.back());
        _stack.pop_back();
        return frame.isMap ? Value(std::move(frame.map)) : Value(std::move(frame.list));
    }

    // "key" : (the value follows)
    bool ReadKey() {
        // Fail returns nullopt, so functions that return bool use the comma operator to record the
        // message and yield false.
        if (_p == _end || *_p != '"') return Fail("expected a member name in quotes"), false;
        // The name is read straight into the top frame, so a map frame must already have been
        // pushed.
        if (!ReadString(_stack.back().key)) return false;
        SkipSpace();
        if (_p == _end || *_p != ':') return Fail("expected ':' after a member name"), false;
        ++_p;
        SkipSpace();
        return true;
    }

    // Reads one value that is not a container. The caller has already checked that a character is
    // there.
    bool ReadScalar(Value& out) {
        switch (*_p) {
            case '"': {
                std::string text;
                if (!ReadString(text)) return false;
                out = Value(std::move(text));
                return true;
            }
            case 't':
                return ReadWord("true", Value(true), out);
            case 'f':
                return ReadWord("false", Value(false), out);
            case 'n':
                return ReadWord("null", Value(), out);
            default:
                if (*_p == '-' || (*_p >= '0' && *_p <= '9')) return ReadNumber(out);
                return Fail("unexpected character"), false;
        }
    }

    bool ReadWord(std::string_view word, Value value, Value& out) {
        // Matches only the word's own length: "truex" passes here, and the x is then refused by
        // whoever expects a separator or the end.
        if (static_cast<size_t>(_end - _p) < word.size() || std::string_view(_p, word.size()) != word)
            return Fail("unknown word"), false;
        _p += word.size();
        out = std::move(value);
        return true;
    }

    static bool Digit(char c) { return c >= '0' && c <= '9'; }

    // An integer without fraction or exponent that fits 64 bits is an Int; anything else a
    // double. A number beyond a double's range is refused (one too small reads as 0).
    bool ReadNumber(Value& out) {
        const char* start = _p;
        if (*_p == '-') ++_p;
        if (_p == _end || !Digit(*_p)) return Fail("a number needs a digit"), false;
        // A leading zero stands alone, so "01" reads as 0 and the remaining 1 is refused by the
        // caller.
        if (*_p == '0')
            ++_p;
        else
            while (_p < _end && Digit(*_p)) ++_p;
        bool whole = true;
        if (_p < _end && *_p == '.') {
            ++_p;
            if (_p == _end || !Digit(*_p)) return Fail("a digit must follow the decimal point"), false;
            while (_p < _end && Digit(*_p)) ++_p;
            whole = false;
        }
        if (_p < _end && (*_p == 'e' || *_p == 'E')) {
            ++_p;
            if (_p < _end && (*_p == '+' || *_p == '-')) ++_p;
            if (_p == _end || !Digit(*_p)) return Fail("a digit must follow the exponent"), false;
            while (_p < _end && Digit(*_p)) ++_p;
            whole = false;
        }
        if (whole) {
            // An integer that does not fit falls through to the double path: 9223372036854775808,
            // one past the largest int64, becomes a Double.
            int64_t integer = 0;
            const auto [end, ec] = std::from_chars(start, _p, integer);
            if (ec == std::errc() && end == _p) {
                out = Value(integer);
                return true;
            }
        }
        double number = 0.0;
        const auto [end, ec] = std::from_chars(start, _p, number);
        if (ec == std::errc::result_out_of_range || (ec == std::errc() && end != _p)) {
            // Too large or too small for from_chars, which gives no value then: strtod (in
            // the "C" locale, whatever the program's) tells an overflow (refused) from an
            // underflow (a tiny or zero value).
            static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
            // strtod_l needs a terminating zero, which the viewed text need not have at this
            // point, so the token is copied.
            const std::string token(start, _p);
            number = strtod_l(token.c_str(), nullptr, c);
        } else if (ec != std::errc()) {
            return Fail("not a number"), false;
        }
        // strtod_l reports overflow as infinity, so 1e999 is refused here, while 1e-999 comes out
        // as 0 and is kept.
        if (!std::isfinite(number))
            return Fail("number overflow parsing '" + std::string(start, _p) + "'"), false;
        out = Value(number);
        return true;
    }

    // A string from its opening quote to past its closing one, escapes decoded, UTF-8 checked.
    bool ReadString(std::string& out) {
        // Steps over the opening quote, which the callers have already seen.
        ++_p;
        out.clear();
        for (;;) {
            // A run of plain ASCII is appended in one go. It ends at a quote, a backslash, a
            // control character, a byte of 0x80 or more, or the end of the text, and the code
            // below tells these apart.
            const char* run = _p;
            while (_p < _end && *_p != '"' && *_p != '\\' && static_cast<unsigned char>(*_p) >= 0x20 &&
                   static_cast<unsigned char>(*_p) < 0x80)
                ++_p;
            out.append(run, _p);
            if (_p == _end) return Fail("a string is not closed"), false;
            const auto c = static_cast<unsigned char>(*_p);
            if (c == '"') {
                ++_p;
                return true;
            }
            if (c == '\\') {
                if (!ReadEscape(out)) return false;
            } else if (c < 0x20) {
                return Fail("a control character in a string must be escaped"), false;
            } else if (!ReadUtf8(out)) {
                return false;
            }
        }
    }

    bool ReadEscape(std::string& out) {
        ++_p;
        if (_p == _end) return Fail("a string is not closed"), false;
        const char c = *_p++;
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out += c;
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                return Fail("unknown escape"), false;
        }
        uint32_t code = 0;
        if (!ReadHex4(code)) return false;
        // A low surrogate is valid only as the second half of a pair, which the branch below
        // consumes, so one met here stands alone.
        if (code >= 0xDC00 && code <= 0xDFFF) return Fail("a low surrogate without a high one"), false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            uint32_t low = 0;
            if (_end - _p < 2 || _p[0] != '\\' || _p[1] != 'u')
                return Fail("a high surrogate without a low one"), false;
            _p += 2;
            if (!ReadHex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return Fail("a high surrogate without a low one"), false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(out, code);
        return true;
    }

    // Shifts four digits into code, which must start at 0; "00e9" gives 0xE9. The digits already
    // read stay consumed on failure.
    bool ReadHex4(uint32_t& code) {
        if (_end - _p < 4) return Fail("\\u needs four hex digits"), false;
        for (int i = 0; i < 4; ++i) {
            const char h = *_p++;
            code <<= 4;
            if (h >= '0' && h <= '9')
                code |= static_cast<uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f')
                code |= static_cast<uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                code |= static_cast<uint32_t>(h - 'A' + 10);
            else
                return Fail("\\u needs four hex digits"), false;
        }
        return true;
    }

    // Splits the code point into six-bit groups behind a lead byte that tells the length: 0xE9
    // becomes C3 A9. Surrogates do not get here, since ReadEscape has joined or refused them.
    static void AppendUtf8(std::string& out, uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // One UTF-8 sequence of two to four bytes (RFC 3629: no overlong forms, no surrogates,
    // nothing past U+10FFFF).
    bool ReadUtf8(std::string& out) {
        const auto lead = static_cast<unsigned char>(*_p);
        int extra = 0;
        unsigned char low = 0x80, high = 0xBF;  // the second byte's range
        // Leads 0xC0 and 0xC1 could only begin overlong forms, and 0x80 to 0xBF are continuation
        // bytes, so all of these fall to the error branch.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            // Only the second byte's range depends on the lead: E0 and F0 raise its lower end to
            // bar overlong forms, ED lowers the upper end to bar surrogates, and F4 lowers it to
            // stop at U+10FFFF.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return Fail("invalid UTF-8"), false;
        }
        // The lead and its extra bytes must all be present: a three-byte sequence with two bytes
        // left has 2 <= 2 and fails.
        if (_end - _p <= extra) return Fail("invalid UTF-8"), false;
        for (int i = 1; i <= extra; ++i) {
            const auto b = static_cast<unsigned char>(_p[i]);
            if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return Fail("invalid UTF-8"), false;
        }
        // Copied only once the whole sequence has passed, so on failure the cursor, and with it
        // the reported offset, stays on the lead byte.
        out.append(_p, static_cast<size_t>(extra + 1));
        _p += extra + 1;
        return true;
    }

    void SkipSpace() {
        while (_p < _end && (*_p == ' ' || *_p == '\n' || *_p == '\r' || *_p == '\t')) ++_p;
    }

    // Keeps the first message only. The nullopt result lets functions that return an optional fail
    // in a single return statement.
    std::nullopt_t Fail(std::string what) {
        if (_error.empty()) _error = std::move(what);
        return std::nullopt;
    }

    const char* _begin;
    const char* _p;
    const char* _end;
    std::vector<Frame> _stack;
    std::string _error;
};

// Anything nested past MaxDepth turns into null, which bounds the recursion.
nlohmann::json ToNlohmann(const Value& value, int depth) {
    if (depth > Json::MaxDepth) return nullptr;
    switch (value.GetType()) {
        case Value::Type::Null:
            return nullptr;
        case Value::Type::Bool:
            return *value.AsBool();
        case Value::Type::Int:
            return *value.AsInt();
        case Value::Type::Double:
            return *value.AsDouble();
        case Value::Type::String:
            return *value.AsString();
        case Value::Type::List: {
            nlohmann::json out = nlohmann::json::array();
            for (const auto& v : *value.AsList()) out.push_back(ToNlohmann(v, depth + 1));
            return out;
        }
        case Value::Type::Map: {
            nlohmann::json out = nlohmann::json::object();
            // nlohmann's default object sorts its keys, so insertion order is lost here.
            for (const auto& [k, v] : *value.AsMap()) out[k] = ToNlohmann(v, depth + 1);
            return out;
        }
    }
    return nullptr;
}

}  // namespace

// The length is checked before any reading. The result owns its strings, so the text may go away
// afterwards, and error is left untouched on success.
std::optional<Value> Json::Parse(std::string_view text, std::string* error) {
    if (text.size() > MaxTextBytes) {
        if (error) *error = "longer than " + std::to_string(MaxTextBytes) + " bytes";
        return std::nullopt;
    }
    std::string problem;
    auto value = Reader(text).Read(problem);
    if (!value && error) *error = std::move(problem);
    return value;
}

std::string Json::Serialize(const Value& value) {
    // Maps keep their order: write them by hand around nlohmann's scalar escaping.
    switch (value.GetType()) {
        case Value::Type::List: {
            std::string out = "[";
            bool first = true;
            for (const auto& v : *value.AsList()) {
                if (!first) out += ',';
                first = false;
                out += Serialize(v);
            }
            return out + "]";
        }
        case Value::Type::Map: {
            std::string out = "{";
            bool first = true;
            for (const auto& [k, v] : *value.AsMap()) {
                if (!first) out += ',';
                first = false;
                out += nlohmann::json(k).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                out += ':';
                out += Serialize(v);
            }
            return out + "}";
        }
        default:
            // nlohmann writes NaN and the infinities as null, and a whole double with its
            // fraction, so 1.0 reads back as a Double and not an Int.
            return ToNlohmann(value, 0).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

}  // namespace ZephyrUtils
