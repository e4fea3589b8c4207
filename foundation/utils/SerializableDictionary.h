#pragma once
// A map that the record serializer can store: it keeps parallel key and value arrays around
// serialization and rebuilds itself from them after a read. JSON form:
//     {"m_keys":[...],"m_values":[...]}
// Entries enumerate in insertion order (removing an entry keeps the others' order).

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/core/Fields.h"

namespace ZephyrUtils {

/// Root of every serializable map, so tools can recognise them.
class SerializableDictionaryBase {
public:
    virtual ~SerializableDictionaryBase() = default;
};

template <class TKey, class TValue, class TValueStorage>
class SerializableDictionaryBaseT : public SerializableDictionaryBase {
public:
    using Pair = std::pair<TKey, TValue>;

    // --- Map interface --------------------------------------------------------------
    std::vector<TKey> Keys() const {
        std::vector<TKey> keys;
        keys.reserve(m_dict.size());
        for (const auto& [k, v] : m_dict) keys.push_back(k);
        return keys;
    }
    std::vector<TValue> Values() const {
        std::vector<TValue> values;
        values.reserve(m_dict.size());
        for (const auto& [k, v] : m_dict) values.push_back(v);
        return values;
    }
    size_t Count() const { return m_dict.size(); }
    bool IsReadOnly() const { return false; }

    /// Inserts a default value for a missing key (like std::map).
    TValue& operator[](const TKey& key) {
        if (auto* v = Find(key)) return *v;
        m_dict.emplace_back(key, TValue{});
        return m_dict.back().second;
    }
    /// Throws std::out_of_range for a missing key.
    const TValue& At(const TKey& key) const {
        if (const auto* v = Find(key)) return *v;
        throw std::out_of_range("key not found in dictionary");
    }
    /// Throws std::invalid_argument when the key exists.
    void Add(const TKey& key, TValue value) {
        if (Find(key)) throw std::invalid_argument("an item with the same key has already been added");
        m_dict.emplace_back(key, std::move(value));
    }
    void Add(const Pair& pair) { Add(pair.first, pair.second); }
    bool ContainsKey(const TKey& key) const { return Find(key) != nullptr; }
    bool Remove(const TKey& key) {
        const auto it =
            std::find_if(m_dict.begin(), m_dict.end(), [&](const Pair& p) { return p.first == key; });
        if (it == m_dict.end()) return false;
        m_dict.erase(it);
        return true;
    }
    bool Remove(const Pair& pair) {
        const TValue* v = Find(pair.first);
        return v && *v == pair.second && Remove(pair.first);
    }
    bool TryGetValue(const TKey& key, TValue& value) const {
        if (const auto* v = Find(key)) {
            value = *v;
            return true;
        }
        return false;
    }
    void Clear() { m_dict.clear(); }
    bool Contains(const Pair& pair) const {
        const TValue* v = Find(pair.first);
        return v && *v == pair.second;
    }
    void CopyTo(std::vector<Pair>& array, size_t index) const {
        if (array.size() < index + m_dict.size()) array.resize(index + m_dict.size());
        std::copy(m_dict.begin(), m_dict.end(), array.begin() + static_cast<std::ptrdiff_t>(index));
    }
    auto begin() { return m_dict.begin(); }
    auto end() { return m_dict.end(); }
    auto begin() const { return m_dict.begin(); }
    auto end() const { return m_dict.end(); }

    // --- Serialization hooks ------------------------------------------------------------
    void OnBeforeSerialize() {
        const size_t n = m_dict.size();
        m_keys.emplace(n);
        m_values.emplace(n);
        for (size_t i = 0; i < n; ++i) {
            (*m_keys)[i] = m_dict[i].first;
            SetValue(*m_values, i, m_dict[i].second);
        }
    }
    /// Rebuilds the map from the arrays (a repeated key takes the later value) and drops
    /// the arrays; absent or mismatched arrays leave the map as it was.
    void OnAfterDeserialize() {
        if (!m_keys || !m_values || m_keys->size() != m_values->size()) return;
        m_dict.clear();
        for (size_t i = 0; i < m_keys->size(); ++i) (*this)[(*m_keys)[i]] = GetValue(*m_values, i);
        m_keys.reset();
        m_values.reset();
    }
    void Fields(Platform::FieldVisitor& f) {
        if (f.Writing()) OnBeforeSerialize();
        f.Field("m_keys", m_keys);
        f.Field("m_values", m_values);
        // Values may hold object references that a template resolves only at its end.
        if (!f.Writing()) f.AfterReferencesResolved([this] { OnAfterDeserialize(); });
    }

    bool HasSerializedArrays() const { return m_keys.has_value() || m_values.has_value(); }

protected:
    virtual TValue GetValue(const std::vector<TValueStorage>& storage, size_t i) const = 0;
    virtual void SetValue(std::vector<TValueStorage>& storage, size_t i, const TValue& value) const = 0;

    std::optional<std::vector<TKey>> m_keys;
    std::optional<std::vector<TValueStorage>> m_values;

private:
    TValue* Find(const TKey& key) {
        for (auto& [k, v] : m_dict)
            if (k == key) return &v;
        return nullptr;
    }
    const TValue* Find(const TKey& key) const {
        return const_cast<SerializableDictionaryBaseT*>(this)->Find(key);
    }

    std::vector<Pair> m_dict;
};

template <class TKey, class TValue>
class SerializableDictionary : public SerializableDictionaryBaseT<TKey, TValue, TValue> {
protected:
    TValue GetValue(const std::vector<TValue>& storage, size_t i) const override { return storage[i]; }
    void SetValue(std::vector<TValue>& storage, size_t i, const TValue& value) const override {
        storage[i] = value;
    }
};

}  // namespace ZephyrUtils
