#pragma once
// The stat store's value objects: one stat per persisted key, with a type, a default and
// (for numbers) a range. A stat becomes dirty when its value changes and is written back by
// PlayerStats on its save schedule.
//
// Sections: errors · StatType · BaseStat · number/bool/text/date stats · composite stats

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "gameplay/stats/Observable.h"
#include "platform/core/DateTime.h"
#include "platform/core/Event.h"
#include "platform/core/JsonRecord.h"

namespace HalStats {

/// Reading or writing a stat with another type than its own.
class InvalidCastException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Asking a non-numeric type for a minimum or maximum.
class CustomStatException : public std::runtime_error {
public:
    explicit CustomStatException(std::string_view typeName)
        : std::runtime_error("Given Type: " + std::string(typeName) + " is NOT numerical") {}
};

enum class StatType { Int, Float, Long, Bool, String, Date, ObservableList, ObservableDict, ObservableModel };

/// The type's short name as the store reports it ("Int32", "Boolean", ...).
std::string_view StatTypeName(StatType type);

template <class T>
constexpr StatType StatTypeOf() {
    if constexpr (std::is_same_v<T, int>)
        return StatType::Int;
    else if constexpr (std::is_same_v<T, float>)
        return StatType::Float;
    else if constexpr (std::is_same_v<T, int64_t>)
        return StatType::Long;
    else if constexpr (std::is_same_v<T, bool>)
        return StatType::Bool;
    else if constexpr (std::is_same_v<T, std::string>)
        return StatType::String;
    else if constexpr (std::is_same_v<T, Platform::DateTime>)
        return StatType::Date;
    else
        static_assert(!sizeof(T), "not a stat value type");
}

template <class T>
std::string_view TypeNameOf() {
    if constexpr (std::is_same_v<T, int>)
        return "Int32";
    else if constexpr (std::is_same_v<T, float>)
        return "Single";
    else if constexpr (std::is_same_v<T, int64_t>)
        return "Int64";
    else if constexpr (std::is_same_v<T, bool>)
        return "Boolean";
    else if constexpr (std::is_same_v<T, std::string>)
        return "String";
    else if constexpr (std::is_same_v<T, Platform::DateTime>)
        return "DateTime";
    else
        return "Object";
}

using StatValue = std::variant<int, float, int64_t, bool, std::string, Platform::DateTime>;

// ---------------------------------------------------------------------------------------
class BaseStat {
public:
    virtual ~BaseStat() = default;

    /// Raised whenever the stat becomes dirty.
    Platform::Event<> Changed;

    bool IsDirty() const { return _isDirty; }
    /// Setting it to true raises Changed (when anyone listens).
    void SetIsDirty(bool dirty) {
        _isDirty = dirty;
        if (dirty && Changed.HasListeners()) Changed.Raise();
    }

    virtual StatType GetStatType() const = 0;
    /// Throws InvalidCastException when `type` is not the stat's own.
    void ValidateType(StatType type) const {
        if (type != GetStatType())
            throw InvalidCastException("Specified cast is not valid: stat of type " +
                                       std::string(StatTypeName(GetStatType())) + " read or written as " +
                                       std::string(StatTypeName(type)));
    }

    template <class T>
    T Get() const {
        ValidateType(StatTypeOf<T>());
        return std::get<T>(GetValue());
    }
    /// True when the value changed (the stat is then dirty).
    template <class T>
    bool Set(T value) {
        ValidateType(StatTypeOf<T>());
        return SetValue(StatValue(std::move(value)));
    }

    /// The value as a variant of the stat's own type.
    virtual StatValue GetValue() const = 0;
    virtual bool SetValue(const StatValue& value) = 0;

protected:
    /// Marks the stat dirty; concrete Set()s call it only after storing a changed value.
    bool MarkChanged() {
        SetIsDirty(true);
        return true;
    }

private:
    bool _isDirty = false;
};

// ---------------------------------------------------------------------------------------
template <class T, StatType Type>
class RangeStat : public BaseStat {
public:
    RangeStat(T min, T max, T current) : Min(min), Max(max), Current(current) {}
    RangeStat(T min, T max) : RangeStat(min, max, min) {}

    T Min, Max, Current;

    StatType GetStatType() const override { return Type; }
    StatValue GetValue() const override { return Current; }
    bool SetValue(const StatValue& value) override {
        T v = std::get<T>(value);
        if (v < Min) v = Min;
        if (v > Max) v = Max;
        if constexpr (std::is_floating_point_v<T>) {
            const T diff = v > Current ? v - Current : Current - v;
            if (diff < std::numeric_limits<T>::denorm_min()) return false;
        } else {
            if (v == Current) return false;
        }
        Current = v;
        return MarkChanged();
    }
};

using IntStat = RangeStat<int, StatType::Int>;
using FloatStat = RangeStat<float, StatType::Float>;
using LongStat = RangeStat<int64_t, StatType::Long>;

class DateStat : public BaseStat {
public:
    explicit DateStat(int64_t currentTicks) : Current(currentTicks) {}
    DateStat() : DateStat(Platform::DateTime::MinValue().Ticks()) {}

    const int64_t Min = Platform::DateTime::MinValue().Ticks();
    const int64_t Max = Platform::DateTime::MaxValue().Ticks();
    int64_t Current;

    StatType GetStatType() const override { return StatType::Date; }
    StatValue GetValue() const override { return Platform::DateTime(Current); }
    bool SetValue(const StatValue& value) override {
        int64_t v = std::get<Platform::DateTime>(value).Ticks();
        v = v < Min ? Min : (v > Max ? Max : v);
        if (v == Current) return false;
        Current = v;
        return MarkChanged();
    }
};

class BoolStat : public BaseStat {
public:
    explicit BoolStat(bool current) : Current(current) {}
    bool Current;

    StatType GetStatType() const override { return StatType::Bool; }
    StatValue GetValue() const override { return Current; }
    bool SetValue(const StatValue& value) override {
        const bool v = std::get<bool>(value);
        if (v == Current) return false;
        Current = v;
        return MarkChanged();
    }
};

class StringStat : public BaseStat {
public:
    explicit StringStat(std::string current) : Current(std::move(current)) {}
    std::string Current;

    StatType GetStatType() const override { return StatType::String; }
    StatValue GetValue() const override { return Current; }
    bool SetValue(const StatValue& value) override {
        const std::string& v = std::get<std::string>(value);
        if (v == Current) return false;
        Current = v;
        return MarkChanged();
    }
    /// Rebuilds a composite value from stored text (nothing to rebuild for plain text).
    virtual void Reconstruct(const std::string&) {}
};

// ---------------------------------------------------------------------------------------
// Composite stats keep Current equal to the JSON of their container.

template <class T>
class ListStat : public StringStat {
public:
    /// Bare JSON arrays are accepted and wrapped as {"_list" : [...]}.
    explicit ListStat(std::string current = {}) : StringStat(std::move(current)) {
        if (!Current.empty() && Current.find("_list") == std::string::npos)
            Current = "{\"_list\" : " + Current + "}";
        Parse();
        Current = Platform::ToJson(*_observableList);
    }

    StatType GetStatType() const override { return StatType::ObservableList; }
    ObservableList<T>& List() { return *_observableList; }

    /// Text in; stores it and rebuilds the list from it. True when the text differed.
    bool SetValue(const StatValue& value) override {
        const std::string& v = std::get<std::string>(value);
        if (v == Current) return false;
        Current = v;
        ObservableList<T> parsed;
        (void)Platform::FromJsonOverwrite(v, parsed, "list stat");
        _observableList->Clear();
        for (const T& element : parsed) _observableList->Add(element);
        return true;
    }
    void Reconstruct(const std::string& text) override {
        Current = text;
        _subscription.Reset();
        Parse();
    }

private:
    void Parse() {
        _observableList = std::make_unique<ObservableList<T>>();
        if (!Current.empty()) (void)Platform::FromJsonOverwrite(Current, *_observableList, "list stat");
        _subscription = Platform::Subscription(_observableList->Changed, [this] {
            SetIsDirty(true);
            Current = Platform::ToJson(*_observableList);
        });
    }
    std::unique_ptr<ObservableList<T>> _observableList;
    Platform::Subscription _subscription;
};

template <class K, class V>
class DictStat : public StringStat {
public:
    explicit DictStat(std::string current = {}) : StringStat(std::move(current)) {
        Parse();
        Current = Platform::ToJson(*_observableDict);
    }
    StatType GetStatType() const override { return StatType::ObservableDict; }
    ObservableDict<K, V>& Dict() { return *_observableDict; }
    void Reconstruct(const std::string& text) override {
        Current = text;
        _subscription.Reset();
        Parse();
    }

private:
    void Parse() {
        _observableDict = std::make_unique<ObservableDict<K, V>>();
        if (!Current.empty()) (void)Platform::FromJsonOverwrite(Current, *_observableDict, "dictionary stat");
        _subscription = Platform::Subscription(_observableDict->Changed, [this] {
            SetIsDirty(true);
            Current = Platform::ToJson(*_observableDict);
        });
    }
    std::unique_ptr<ObservableDict<K, V>> _observableDict;
    Platform::Subscription _subscription;
};

/// T is an IObservableModel with Fields() and operator==.
template <class T>
class ObjectStat : public StringStat {
public:
    explicit ObjectStat(std::string current = {}) : StringStat(std::move(current)) { Parse(); }
    StatType GetStatType() const override { return StatType::ObservableModel; }
    T& Model() { return *_objectModel; }

    /// Stores a new model; false when it equals the present one.
    bool SerializeObject(const T& obj) {
        if (obj == *_objectModel) return false;
        *_objectModel = obj;
        Current = Platform::ToJson(*_objectModel);
        return MarkChanged();
    }
    /// Stores model text; false when it equals the present text.
    bool ParseString(const std::string& text) {
        if (text == Current) return false;
        Current = text;
        (void)Platform::FromJsonOverwrite(text, *_objectModel, "object stat");
        return MarkChanged();
    }
    void Reconstruct(const std::string& text) override {
        Current = text;
        _subscription.Reset();
        Parse();
    }

private:
    void Parse() {
        _objectModel = std::make_unique<T>();
        if (!Current.empty()) (void)Platform::FromJsonOverwrite(Current, *_objectModel, "object stat");
        _subscription = Platform::Subscription(_objectModel->PropertyChanged, [this] {
            Current = Platform::ToJson(*_objectModel);
            SetIsDirty(true);
        });
    }
    std::unique_ptr<T> _objectModel;
    Platform::Subscription _subscription;
};

}  // namespace HalStats
