#pragma once
// Editor-set fields: how a component (or any record) names its fields once, so one Fields()
// serves templates, stored JSON records and the serializable dictionary.
//
// Sections: FieldVisitor (the cursor a reader or writer walks) · field visitors for the
// engine's value types, enums, records, containers, optionals and object references
//
// Components declare their fields by overriding Component::Fields:
//     void Fields(FieldVisitor& f) override { f.Field("_speed", _speed); f.Field("_target", _target); }
// Missing fields keep their defaults; a wrong type refuses the whole input with its JSON
// location and the problem.

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/Math.h"

namespace Platform {

class FieldVisitor;

/// Names for an enum in templates: specialise by defining, in the enum's namespace,
///     std::span<const EnumName> EnumNames(MyEnum);
/// Templates may then give the name or the number.
struct EnumName {
    const char* name;
    int value;
};

// ---------------------------------------------------------------------------------------
/// Walks a record's fields in one direction: reading them from JSON (templates, stored
/// records) or writing them to JSON. Field readers/writers are the VisitField overloads.
class FieldVisitor {
public:
    virtual ~FieldVisitor() = default;

    /// Reading: reads member `name` into `value`, leaving it alone when absent.
    /// Writing: writes `value` as member `name`.
    template <class T>
    void Field(std::string_view name, T& value);

    virtual bool Writing() const = 0;

    // The cursor interface the VisitField overloads use.
    /// Reading: false when the member is absent. Writing: starts the member.
    virtual bool EnterMember(std::string_view name) = 0;
    /// Reading: the current node must be an array; returns its length (0 after reporting
    /// an error). Writing: opens an array of `writeCount` elements.
    virtual size_t BeginArray(size_t writeCount) = 0;
    virtual void EnterElement(size_t index) = 0;
    /// Reading: the current node must be an object. Writing: opens an object.
    virtual void BeginObject() = 0;
    /// Ends the member or element entered last (and what was opened inside it).
    virtual void Leave() = 0;
    // Reading only: what the current node is.
    virtual bool IsString() const = 0;
    virtual bool IsNumber() const = 0;
    virtual bool IsArray() const = 0;
    virtual bool IsObject() const = 0;
    virtual bool IsNull() const = 0;
    /// Reads or writes the current node.
    virtual void Value(bool& value) = 0;
    virtual void Value(int& value) = 0;
    virtual void Value(int64_t& value) = 0;
    virtual void Value(float& value) = 0;
    virtual void Value(double& value) = 0;
    virtual void Value(std::string& value) = 0;
    /// Writing: a JSON null for the current node.
    virtual void Null() = 0;
    /// Reading: names of the current object's members, in file order.
    virtual std::vector<std::string> MemberNames() const = 0;
    /// Reading: refuses the input; `problem` is reported with the current JSON location.
    virtual void Fail(std::string_view problem) = 0;
    /// Reading templates: resolves a "/"-separated path from the template's root once every
    /// object exists ("" or "." is the root). A path that matches nothing refuses the template.
    virtual void ResolveLater(std::string path, std::function<bool(GameObject*)> assign) = 0;
    /// Runs `fn` once the references read so far are resolved (at once outside templates).
    /// Containers that rebuild themselves from what they read use it, in reading order.
    virtual void AfterReferencesResolved(std::function<void()> fn) = 0;
};

// ---------------------------------------------------------------------------------------
// Field visitors. Each reads or writes the visitor's current node. Make a type visitable
// by giving it a member `void Fields(FieldVisitor&)` (written as a JSON object), or a free
// `VisitField(FieldVisitor&, T&)` in its namespace.

inline void VisitField(FieldVisitor& v, bool& x) { v.Value(x); }
inline void VisitField(FieldVisitor& v, int& x) { v.Value(x); }
inline void VisitField(FieldVisitor& v, int64_t& x) { v.Value(x); }
inline void VisitField(FieldVisitor& v, float& x) { v.Value(x); }
inline void VisitField(FieldVisitor& v, double& x) { v.Value(x); }
inline void VisitField(FieldVisitor& v, std::string& x) { v.Value(x); }
void VisitField(FieldVisitor& v, Vec2& x);
void VisitField(FieldVisitor& v, Vec3& x);
/// Colours and Vec4: [r, g, b, a] (alpha optional) or "#RRGGBB[AA]".
void VisitField(FieldVisitor& v, Vec4& x);
/// Rotations as Euler degrees [x, y, z].
void VisitField(FieldVisitor& v, Quat& x);

namespace detail {
template <class T>
concept HasFields = requires(T& t, FieldVisitor& v) {
    t.Fields(v);
};
template <class E>
concept HasEnumNames = requires(E e) {
    { EnumNames(e) } -> std::convertible_to<std::span<const EnumName>>;
};
bool ReadEnumValue(FieldVisitor& v, int& value, std::span<const EnumName> names);
}  // namespace detail

/// Enums are written as numbers and read from numbers or names.
template <class E>
requires std::is_enum_v<E>
void VisitField(FieldVisitor& v, E& x) {
    int value = static_cast<int>(x);
    if (v.Writing()) {
        v.Value(value);
        return;
    }
    std::span<const EnumName> names;
    if constexpr (detail::HasEnumNames<E>) names = EnumNames(x);
    if (detail::ReadEnumValue(v, value, names)) x = static_cast<E>(value);
}

template <class T>
requires detail::HasFields<T>
void VisitField(FieldVisitor& v, T& x) {
    v.BeginObject();
    x.Fields(v);
}

template <class T>
void VisitField(FieldVisitor& v, std::vector<T>& list) {
    const size_t n = v.BeginArray(list.size());
    if (!v.Writing()) {
        list.clear();
        list.resize(n);
    }
    for (size_t i = 0; i < n; ++i) {
        v.EnterElement(i);
        VisitField(v, list[i]);
        v.Leave();
    }
}

template <class T, size_t N>
void VisitField(FieldVisitor& v, std::array<T, N>& list) {
    const size_t n = v.BeginArray(N);
    for (size_t i = 0; i < n && i < N; ++i) {
        v.EnterElement(i);
        VisitField(v, list[i]);
        v.Leave();
    }
}

/// Absent until read; written as null when empty.
template <class T>
void VisitField(FieldVisitor& v, std::optional<T>& x) {
    if (v.Writing()) {
        if (x)
            VisitField(v, *x);
        else
            v.Null();
        return;
    }
    if (v.IsNull()) {
        x.reset();
        return;
    }
    if (!x) x.emplace();
    VisitField(v, *x);
}

/// A reference to an object (or a component on it) inside the same template, by path.
/// References are template data only: writing one gives null.
template <class T>
void VisitField(FieldVisitor& v, Ref<T>& ref) {
    if (v.Writing()) {
        v.Null();
        return;
    }
    std::string path;
    if (!v.IsString()) {
        v.Fail("expected a path to an object of the template (a string)");
        return;
    }
    v.Value(path);
    v.ResolveLater(std::move(path), [&ref](GameObject* target) {
        if constexpr (std::is_same_v<T, GameObject>) {
            ref = target;
            return true;
        } else {
            T* component = target->GetComponent<T>();
            ref = component;
            return component != nullptr;
        }
    });
}

template <class T>
void FieldVisitor::Field(std::string_view name, T& value) {
    if (!EnterMember(name)) return;
    VisitField(*this, value);
    Leave();
}

}  // namespace Platform
