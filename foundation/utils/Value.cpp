#include "foundation/utils/Value.h"

#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "foundation/utils/InvariantText.h"

namespace ZephyrUtils {

// --- ValueMap ------------------------------------------------------------------------------

namespace {
uint64_t HashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }
// A slot keeps the upper half of its key's hash, which also places it, so the table can grow
// without hashing a key again or touching the entries.
uint64_t TagOf(uint64_t hash) { return hash & 0xFFFFFFFF00000000ull; }
size_t HomeOf(uint64_t tag, size_t mask) { return static_cast<size_t>(tag >> 32) & mask; }
uint64_t SlotOf(uint64_t hash, size_t entry) { return TagOf(hash) | (entry + 1); }
size_t EntryOf(uint64_t slot) { return static_cast<size_t>(slot & 0xFFFFFFFFull) - 1; }
}  // namespace

size_t ValueMap::Probe(std::string_view key, uint64_t hash) const {
    const size_t mask = _slots.size() - 1;
    const uint64_t tag = TagOf(hash);
    size_t slot = HomeOf(tag, mask);
    for (; _slots[slot] != 0; slot = (slot + 1) & mask)
        if (TagOf(_slots[slot]) == tag && _entries[EntryOf(_slots[slot])].first == key) break;
    return slot;
}

std::ptrdiff_t ValueMap::IndexOf(std::string_view key) const {
    if (_slots.empty()) {
        for (size_t i = 0; i < _entries.size(); ++i)
            if (_entries[i].first == key) return static_cast<std::ptrdiff_t>(i);
        return -1;
    }
    const uint64_t slot = _slots[Probe(key, HashOf(key))];
    return slot == 0 ? -1 : static_cast<std::ptrdiff_t>(EntryOf(slot));
}

const Value* ValueMap::Find(std::string_view key) const {
    const std::ptrdiff_t i = IndexOf(key);
    return i < 0 ? nullptr : &_entries[static_cast<size_t>(i)].second;
}

Value* ValueMap::Find(std::string_view key) {
    const std::ptrdiff_t i = IndexOf(key);
    return i < 0 ? nullptr : &_entries[static_cast<size_t>(i)].second;
}

void ValueMap::Set(std::string key, Value value) {
    if (_slots.empty()) {
        if (Value* existing = Find(key)) {
            *existing = std::move(value);
            return;
        }
        _entries.emplace_back(std::move(key), std::move(value));
        if (_entries.size() >= kIndexedFrom) Reindex();
        return;
    }
    const uint64_t hash = HashOf(key);
    size_t slot = Probe(key, hash);
    if (_slots[slot] != 0) {
        _entries[EntryOf(_slots[slot])].second = std::move(value);
        return;
    }
    if ((_entries.size() + 1) * 10 > _slots.size() * 7) {
        Grow();
        slot = Probe(key, hash);
    }
    _entries.emplace_back(std::move(key), std::move(value));
    _slots[slot] = SlotOf(hash, _entries.size() - 1);
}

bool ValueMap::Remove(std::string_view key) {
    const std::ptrdiff_t i = IndexOf(key);
    if (i < 0) return false;
    _entries.erase(_entries.begin() + i);
    Reindex();
    return true;
}

void ValueMap::Place(uint64_t slot) {
    const size_t mask = _slots.size() - 1;
    size_t at = HomeOf(TagOf(slot), mask);
    while (_slots[at] != 0) at = (at + 1) & mask;
    _slots[at] = slot;
}

void ValueMap::Reindex() {
    _slots.clear();
    if (_entries.size() < kIndexedFrom) return;
    size_t size = 32;
    while (size < _entries.size() * 2) size *= 2;  // at most half full after a rebuild
    _slots.assign(size, 0);
    for (size_t i = 0; i < _entries.size(); ++i) Place(SlotOf(HashOf(_entries[i].first), i));
}

void ValueMap::Grow() {
    std::vector<uint64_t> old(_slots.size() * 2, 0);
    old.swap(_slots);
    for (const uint64_t slot : old)
        if (slot != 0) Place(slot);
}

// --- Value ---------------------------------------------------------------------------------

std::string Value::ToText() const {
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
std::optional<double> NumberOf(const Value& v) {
    if (const auto* i = v.AsInt()) return static_cast<double>(*i);
    if (const auto* d = v.AsDouble()) return *d;
    if (const auto* b = v.AsBool()) return *b ? 1.0 : 0.0;
    if (const auto* s = v.AsString()) return InvariantText::ParseDouble(*s);
    return std::nullopt;
}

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
    if (!d || !std::isfinite(*d)) return std::nullopt;
    const double rounded = std::nearbyint(*d);  // default rounding mode: halves to even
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
    if (std::isfinite(*d) && std::fabs(*d) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(*d);
}
template <>
std::optional<bool> ConvertValue<bool>(const Value& value) {
    if (const auto* b = value.AsBool()) return *b;
    if (const auto* s = value.AsString()) return InvariantText::ParseBool(*s);
    if (const auto* i = value.AsInt()) return *i != 0;
    if (const auto* d = value.AsDouble()) return *d != 0.0;
    return std::nullopt;
}
template <>
std::optional<std::string> ConvertValue<std::string>(const Value& value) {
    if (value.IsNull() || value.IsList() || value.IsMap()) return std::nullopt;
    return value.ToText();
}

// --- Json ----------------------------------------------------------------------------------

namespace {

// Builds Values straight from the parser's events, with an explicit stack (no recursion),
// so hostile nesting can neither overflow the stack nor build a huge tree.
class Builder : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return Put(Value()); }
    bool boolean(bool v) override { return Put(Value(v)); }
    bool number_integer(number_integer_t v) override { return Put(Value(static_cast<int64_t>(v))); }
    bool number_unsigned(number_unsigned_t v) override {
        if (v <= static_cast<number_unsigned_t>(std::numeric_limits<int64_t>::max()))
            return Put(Value(static_cast<int64_t>(v)));
        return Put(Value(static_cast<double>(v)));
    }
    bool number_float(number_float_t v, const string_t&) override {
        return Put(Value(static_cast<double>(v)));
    }
    bool string(string_t& v) override { return Put(Value(std::move(v))); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return Open(Frame{ValueMap{}, {}, {}, true}); }
    bool key(string_t& k) override {
        _stack.back().key = std::move(k);
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(Frame{{}, ValueList{}, {}, false}); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& e) override {
        _error = "not valid JSON at byte " + std::to_string(position) + ": " + e.what();
        return false;
    }

    std::optional<Value> result;
    const std::string& Error() const { return _error; }

private:
    struct Frame {
        ValueMap map;
        ValueList list;
        std::string key;
        bool isMap;
    };
    bool Open(Frame frame) {
        if (static_cast<int>(_stack.size()) >= Json::MaxDepth) {
            _error = "JSON nests deeper than " + std::to_string(Json::MaxDepth) + " levels";
            return false;
        }
        _stack.push_back(std::move(frame));
        return true;
    }
    bool Close() {
        Frame frame = std::move(_stack.back());
        _stack.pop_back();
        return Put(frame.isMap ? Value(std::move(frame.map)) : Value(std::move(frame.list)));
    }
    bool Put(Value v) {
        if (_stack.empty()) {
            result = std::move(v);
        } else if (_stack.back().isMap) {
            _stack.back().map.Set(std::move(_stack.back().key), std::move(v));
        } else {
            _stack.back().list.push_back(std::move(v));
        }
        return true;
    }

    std::vector<Frame> _stack;
    std::string _error;
};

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
            for (const auto& [k, v] : *value.AsMap()) out[k] = ToNlohmann(v, depth + 1);
            return out;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<Value> Json::Parse(std::string_view text, std::string* error) {
    if (text.size() > MaxTextBytes) {
        if (error) *error = "longer than " + std::to_string(MaxTextBytes) + " bytes";
        return std::nullopt;
    }
    Builder builder;
    const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                              nlohmann::json::input_format_t::json, true, false);
    if (!ok || !builder.result) {
        if (error) *error = builder.Error().empty() ? "not valid JSON" : builder.Error();
        return std::nullopt;
    }
    return std::move(builder.result);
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
            return ToNlohmann(value, 0).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

}  // namespace ZephyrUtils
