#pragma once
// Component lookup by type without a dynamic_cast per component visited.
//
// Every type a lookup names (GetComponent<T> and friends) gets a small id on its first use.
// Every concrete component class gets one table, shared by all of its instances, that
// remembers for each id what dynamic_cast answered the first time: "not a T", or where the
// T part lies inside the object. The answer depends only on the concrete class, so later
// lookups are one array read; derived types are found exactly as dynamic_cast finds them.
// Main thread only, like the scene itself.

#include <climits>
#include <cstddef>
#include <typeinfo>
#include <vector>

namespace Platform::detail {

/// The next free lookup id (0, 1, 2, ...).
size_t NextLookupTypeId();

/// The lookup id of T; the same for every translation unit.
template <class T>
size_t LookupTypeId() {
    static const size_t id = NextLookupTypeId();
    return id;
}

/// What lookups learned about one concrete component class, indexed by lookup id.
struct CastTable {
    static constexpr std::ptrdiff_t kUnknown = PTRDIFF_MIN;  // not asked yet
    static constexpr std::ptrdiff_t kNotA = PTRDIFF_MAX;     // the class is not a T
    std::vector<std::ptrdiff_t> offsets;                     // else: bytes from the Component to its T
};

/// The table of the concrete class `type`; lives for the whole process.
CastTable& CastTableOf(const std::type_info& type);

/// `component` as a T, or null when it is not one (dynamic_cast's answer, remembered per class).
template <class T, class C>
T* CastComponent(C* component, CastTable& table) {
    const size_t id = LookupTypeId<T>();
    if (id < table.offsets.size()) {
        const std::ptrdiff_t offset = table.offsets[id];
        if (offset == CastTable::kNotA) return nullptr;
        if (offset != CastTable::kUnknown)
            return reinterpret_cast<T*>(reinterpret_cast<char*>(component) + offset);
    } else {
        table.offsets.resize(id + 1, CastTable::kUnknown);
    }
    T* cast = dynamic_cast<T*>(component);
    table.offsets[id] =
        cast ? reinterpret_cast<char*>(cast) - reinterpret_cast<char*>(component) : CastTable::kNotA;
    return cast;
}

}  // namespace Platform::detail
