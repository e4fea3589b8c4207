#pragma once
// The parsed form of JSON: a Value is null, a bool, a 64-bit integer (a JSON number without
// fraction or exponent), a double (any other number), a string, a list or a string-keyed map
// (keys in the order they came). Json::Parse reads text into it; nothing here throws.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ZephyrUtils {

class Value;
class ValueMap;
using ValueList = std::vector<Value>;

namespace detail {
/// Holds a list or map inside a Value by pointer (with deep copies), so Value can contain
/// its own containers.
template <class T>
class Box {
public:
    Box(T value);
    Box(const Box& other);
    Box(Box&& other) noexcept;
    Box& operator=(const Box& other);
    Box& operator=(Box&& other) noexcept;
    ~Box();
    const T& Get() const { return *_p; }
    T& Get() { return *_p; }
    friend bool operator==(const Box& a, const Box& b) { return *a._p == *b._p; }

private:
    std::unique_ptr<T> _p;
};
}  // namespace detail

class Value {
public:
    enum class Type { Null, Bool, Int, Double, String, List, Map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool v) : _data(v) {}
    Value(int v) : _data(static_cast<int64_t>(v)) {}
    Value(int64_t v) : _data(v) {}
    Value(double v) : _data(v) {}
    Value(std::string v) : _data(std::move(v)) {}
    Value(const char* v) : _data(std::string(v)) {}
    Value(ValueList v);
    Value(ValueMap v);

    Type GetType() const { return static_cast<Type>(_data.index()); }
    bool IsNull() const { return GetType() == Type::Null; }
    bool IsBool() const { return GetType() == Type::Bool; }
    bool IsInt() const { return GetType() == Type::Int; }
    bool IsDouble() const { return GetType() == Type::Double; }
    bool IsNumber() const { return IsInt() || IsDouble(); }
    bool IsString() const { return GetType() == Type::String; }
    bool IsList() const { return GetType() == Type::List; }
    bool IsMap() const { return GetType() == Type::Map; }

    /// The held value of that exact type, or null. Transient.
    const bool* AsBool() const { return std::get_if<bool>(&_data); }
    const int64_t* AsInt() const { return std::get_if<int64_t>(&_data); }
    const double* AsDouble() const { return std::get_if<double>(&_data); }
    const std::string* AsString() const { return std::get_if<std::string>(&_data); }
    const ValueList* AsList() const;
    const ValueMap* AsMap() const;
    /// The held map, for moving it out; null when not a map. Transient.
    ValueMap* AsMap();

    /// The text form: a string as it is, integers in decimal, doubles in their shortest
    /// round-trip form ("1.5", "1E+20"), "True"/"False", and empty text for null, lists
    /// and maps (never JSON).
    std::string ToText() const;

    friend bool operator==(const Value&, const Value&);

private:
    std::variant<std::monostate, bool, int64_t, double, std::string, detail::Box<ValueList>,
                 detail::Box<ValueMap>>
        _data;
};

/// A string-keyed map that keeps insertion order. Past a few keys lookups go through a hash
/// index, so building a map of n keys (parsing a reply) costs O(n); Remove is linear.
class ValueMap {
public:
    using Entry = std::pair<std::string, Value>;

    bool Has(std::string_view key) const { return Find(key) != nullptr; }
    /// The value under `key`, or null when absent. Transient: invalidated by Set().
    const Value* Find(std::string_view key) const;
    Value* Find(std::string_view key);
    /// Replaces the value of an existing key in place, else appends.
    void Set(std::string key, Value value);
    bool Remove(std::string_view key);
    size_t Size() const { return _entries.size(); }
    bool Empty() const { return _entries.empty(); }
    void Clear() {
        _entries.clear();
        _slots.clear();
    }
    std::vector<Entry>::const_iterator begin() const { return _entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return _entries.end(); }
    friend bool operator==(const ValueMap& a, const ValueMap& b) { return a._entries == b._entries; }

private:
    // Maps this small are searched in place; the index exists only above it.
    static constexpr size_t kIndexedFrom = 9;
    std::ptrdiff_t IndexOf(std::string_view key) const;
    // The slot holding `key`, or the empty slot where it would go.
    size_t Probe(std::string_view key, uint64_t hash) const;
    // Puts a slot at its key's first free place.
    void Place(uint64_t slot);
    // Builds the index from the entries (after a removal moved them).
    void Reindex();
    // Doubles the index from its own slots.
    void Grow();

    std::vector<Entry> _entries;
    // Open addressing over the entries, at most 70% full, a power of two in size. A slot is 0
    // when empty, else (upper 32 bits of the key's hash) << 32 | (entry index + 1); those hash
    // bits also place it. Most mismatches are told from the slot alone, without the entry.
    std::vector<uint64_t> _slots;
};

namespace detail {
template <class T>
Box<T>::Box(T value) : _p(std::make_unique<T>(std::move(value))) {}
template <class T>
Box<T>::Box(const Box& other) : _p(std::make_unique<T>(*other._p)) {}
template <class T>
Box<T>::Box(Box&& other) noexcept : _p(std::move(other._p)) {}
template <class T>
Box<T>& Box<T>::operator=(const Box& other) {
    if (this != &other) _p = std::make_unique<T>(*other._p);
    return *this;
}
template <class T>
Box<T>& Box<T>::operator=(Box&& other) noexcept {
    _p = std::move(other._p);
    return *this;
}
template <class T>
Box<T>::~Box() = default;
}  // namespace detail

inline Value::Value(ValueList v) : _data(detail::Box<ValueList>(std::move(v))) {}
inline Value::Value(ValueMap v) : _data(detail::Box<ValueMap>(std::move(v))) {}
inline const ValueList* Value::AsList() const {
    const auto* box = std::get_if<detail::Box<ValueList>>(&_data);
    return box ? &box->Get() : nullptr;
}
inline const ValueMap* Value::AsMap() const {
    const auto* box = std::get_if<detail::Box<ValueMap>>(&_data);
    return box ? &box->Get() : nullptr;
}
inline ValueMap* Value::AsMap() {
    auto* box = std::get_if<detail::Box<ValueMap>>(&_data);
    return box ? &box->Get() : nullptr;
}
inline bool operator==(const Value& a, const Value& b) { return a._data == b._data; }

/// The standard conversions of one value (text to number, number to number rounding to
/// nearest with halves to even, numbers to bool, ...); nothing when it does not convert
/// (null, a list or map, text that is not a number, a value out of range).
template <class T>
std::optional<T> ConvertValue(const Value& value);
template <>
std::optional<int32_t> ConvertValue<int32_t>(const Value& value);
template <>
std::optional<int64_t> ConvertValue<int64_t>(const Value& value);
template <>
std::optional<float> ConvertValue<float>(const Value& value);
template <>
std::optional<double> ConvertValue<double>(const Value& value);
template <>
std::optional<bool> ConvertValue<bool>(const Value& value);
template <>
std::optional<std::string> ConvertValue<std::string>(const Value& value);

class Json {
public:
    /// Parses JSON text; nothing (and `error` set) when it is not valid JSON, nests deeper than
    /// MaxDepth or is longer than MaxTextBytes. Integers beyond 64 bits become doubles.
    static std::optional<Value> Parse(std::string_view text, std::string* error = nullptr);
    /// Compact JSON text of a value.
    static std::string Serialize(const Value& value);
    static constexpr int MaxDepth = 128;
    /// Twice the largest reply a web request takes.
    static constexpr size_t MaxTextBytes = 8u << 20;
};

}  // namespace ZephyrUtils
