/*
 * Wraps vectors so that edits made through the containers' own methods raise an event. Each edit
 * is stored before Changed is raised, so a listener reads the new state; the composite stats in
 * Stats.h rebuild their JSON text that way. Shared models in a list add a second path: the model
 * raises PropertyChanged and the list's watch passes it on as Changed. Serialisation goes through
 * Fields, which works on the storage directly and raises nothing.
 */
#pragma once
// Observable containers for composite stats: each raises Changed after every mutation, so
// the stat that holds it can mark itself dirty.

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/Event.h"
#include "platform/core/Template.h"

namespace HalStats {

/// A model that tells when one of its properties changed.
class IObservableModel {
public:
    virtual ~IObservableModel() = default;
    Platform::Event<> PropertyChanged;
};

namespace detail {
template <class T>
struct ModelPointer : std::false_type {};
template <class M>
struct ModelPointer<std::shared_ptr<M>> : std::is_base_of<IObservableModel, M> {};
}  // namespace detail

/// JSON form: {"_list":[...]}. Elements that are shared observable models are watched.
template <class T>
class ObservableList {
public:
    Platform::Event<> Changed;

    ObservableList() = default;
    // Copies the elements only. Watch callbacks capture this, so they cannot serve another list,
    // and declaring the copy operations also suppresses implicit moves.
    ObservableList(const ObservableList& other) : _list(other._list) {}
    ObservableList& operator=(const ObservableList& other) {
        _list = other._list;
        return *this;
    }

    void Add(T item) {
        // Must precede the move: afterwards a shared_ptr item is empty and there is nothing to
        // subscribe to.
        Watch(item);
        _list.push_back(std::move(item));
        Changed.Raise();
    }
    bool Remove(const T& item) {
        for (size_t i = 0; i < _list.size(); ++i)
            if (_list[i] == item) {
                RemoveAt(i);
                return true;
            }
        return false;
    }
    void RemoveAt(size_t index) {
        // Needs the element still in place, because watches are found by its pointer. The index is
        // not checked.
        Unwatch(_list[index]);
        _list.erase(_list.begin() + static_cast<std::ptrdiff_t>(index));
        Changed.Raise();
    }
    void Clear() {
        for (auto& item : _list) Unwatch(item);
        _list.clear();
        Changed.Raise();
    }
    void Set(size_t index, T item) {
        // Unwatch comes first because it erases by pointer: when the same model is set again, the
        // opposite order would remove the watch just added.
        Unwatch(_list[index]);
        Watch(item);
        _list[index] = std::move(item);
        Changed.Raise();
    }
    const T& operator[](size_t index) const { return _list[index]; }
    size_t Count() const { return _list.size(); }
    bool Contains(const T& item) const {
        for (const auto& e : _list)
            if (e == item) return true;
        return false;
    }
    void CopyTo(std::vector<T>& array, size_t index) const {
        // Grows the target but never shrinks it: 3 elements copied to index 1 of an array of 2
        // resize it to 4 and leave array[0] alone.
        if (array.size() < index + _list.size()) array.resize(index + _list.size());
        std::copy(_list.begin(), _list.end(), array.begin() + static_cast<std::ptrdiff_t>(index));
    }
    auto begin() const { return _list.begin(); }
    auto end() const { return _list.end(); }

    void Fields(Platform::FieldVisitor& f) { f.Field("_list", _list); }

private:
    void Watch(T& item) {
        if constexpr (detail::ModelPointer<T>::value)
            if (item)
                _watches.emplace_back(
                    item.get(), Platform::Subscription(item->PropertyChanged, [this] { Changed.Raise(); }));
    }
    void Unwatch(T& item) {
        if constexpr (detail::ModelPointer<T>::value)
            std::erase_if(_watches, [&](const auto& w) { return w.first == item.get(); });
    }

    std::vector<T> _list;
    // Declared after _list so that it is destroyed first, ending the subscriptions while the list
    // still holds its models.
    std::vector<std::pair<const void*, Platform::Subscription>> _watches;
};

/// JSON form: {"_keys":[...],"_values":[...]}; empty arrays for an empty dictionary.
template <class K, class V>
class ObservableDict {
public:
    Platform::Event<> Changed;

    ObservableDict() = default;
    ObservableDict(const ObservableDict& other) : _dict(other._dict) {}
    ObservableDict& operator=(const ObservableDict& other) {
        _dict = other._dict;
        return *this;
    }

    // An existing key keeps its value and nothing is raised: Add(k, 1) then Add(k, 2) leaves 1,
    // whereas Set(k, 2) would leave 2.
    void Add(const K& key, V value) {
        for (auto& [k, v] : _dict)
            if (k == key) return;
        _dict.emplace_back(key, std::move(value));
        Changed.Raise();
    }
    bool Remove(const K& key) {
        const size_t before = _dict.size();
        std::erase_if(_dict, [&](const auto& p) { return p.first == key; });
        if (_dict.size() == before) return false;
        Changed.Raise();
        return true;
    }
    void Clear() {
        _dict.clear();
        Changed.Raise();
    }
    void Set(const K& key, V value) {
        for (auto& [k, v] : _dict)
            if (k == key) {
                v = std::move(value);
                Changed.Raise();
                return;
            }
        _dict.emplace_back(key, std::move(value));
        Changed.Raise();
    }
    // The pointer aims into the vector, so use it before the next change to the dictionary.
    const V* Find(const K& key) const {
        for (const auto& [k, v] : _dict)
            if (k == key) return &v;
        return nullptr;
    }
    size_t Count() const { return _dict.size(); }
    auto begin() const { return _dict.begin(); }
    auto end() const { return _dict.end(); }

    void Fields(Platform::FieldVisitor& f) {
        if (f.Writing()) {
            _keys.clear();
            _values.clear();
            for (const auto& [k, v] : _dict) {
                _keys.push_back(k);
                _values.push_back(v);
            }
        }
        f.Field("_keys", _keys);
        f.Field("_values", _values);
        if (!f.Writing()) {
            _dict.clear();
            // Pairs by position: keys [a, b] with values [1] give b a default V{}, and surplus
            // values are ignored.
            for (size_t i = 0; i < _keys.size(); ++i)
                _dict.emplace_back(_keys[i], i < _values.size() ? _values[i] : V{});
            _keys.clear();
        }
    }

private:
    std::vector<std::pair<K, V>> _dict;
    std::vector<K> _keys;
    std::vector<V> _values;
};

// An empty pointer is written as null. Reading fills an existing model in place, so other holders
// of the pointer see the new content; only an empty pointer gets a new model.
template <class M>
void VisitField(Platform::FieldVisitor& v, std::shared_ptr<M>& model) {
    if (v.Writing() && !model) {
        v.Null();
        return;
    }
    if (!model) model = std::make_shared<M>();
    Platform::VisitField(v, *model);
}

}  // namespace HalStats
