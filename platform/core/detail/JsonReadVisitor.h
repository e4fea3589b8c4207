/*
 * Walks a parsed JSON tree with a stack of nodes: a successful EnterMember, or an EnterElement,
 * pushes a node, the Value overloads and type tests look at the top one, and Leave pops it. The
 * first failure is kept with its location and makes EnterMember refuse further members, so a
 * caller can run through its fields and test Failed at the end. Object references are collected in
 * the innermost Scope, since their targets are looked up later. Nodes are held by pointer, so the
 * document must outlive the walk and stay unmodified.
 */
#pragma once
// Internal: the JSON reading side of FieldVisitor, over nlohmann-json. Included only by
// platform .cpp files.

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Console.h"
#include "platform/core/Fields.h"

namespace Platform::detail {

using Json = nlohmann::json;

// The article is part of each phrase because callers append it to "got". Signed and unsigned
// numbers share one wording, as the difference is only in how the library stores them.
inline std::string TypeName(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a bool";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "an integer";
        case Json::value_t::number_float:
            return "a number";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "an object";
        default:
            return "something else";
    }
}

// Escapes a member name for a JSON pointer: "a/b~c" becomes "a~1b~0c". One pass over the input
// means that a '~' written here is never escaped a second time.
inline std::string EscapePointer(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

// The location is stored as text because the cursor has moved on by the time the reference is
// resolved.
struct PendingRef {
    std::string path;
    std::function<bool(GameObject*)> assign;
    std::string location;
};

// Reads a JSON document into components, keeping a JSON-pointer location for messages.
class JsonVisitor final : public FieldVisitor {
public:
    explicit JsonVisitor(std::string origin) : _origin(std::move(origin)) {}

    // Cursor.
    void Push(const Json& node, std::string segment) { _stack.push_back({&node, std::move(segment)}); }
    // Must match one earlier push; popping or reading an empty stack is undefined.
    void Pop() { _stack.pop_back(); }
    const Json& Current() const { return *_stack.back().node; }

    // Only a true result has pushed a node, so Leave belongs after true and must not follow false.
    // False covers an earlier failure, a current node that is no object, and an absent member;
    // none of these reports an error here.
    bool EnterMember(std::string_view name) override {
        if (_failed) return false;
        const Json& cur = Current();
        if (!cur.is_object()) return false;
        const auto it = cur.find(name);
        if (it == cur.end()) return false;
        // Filed under the parent's address before the cursor moves; WarnUnread looks the name up
        // there. A member counts as read even if its value is then rejected.
        _consumed[&cur].insert(std::string(name));
        Push(*it, "/" + EscapePointer(name));
        return true;
    }
    void Null() override {}
    void BeginObject() override {
        if (!Current().is_object()) Fail("expected an object, got " + TypeName(Current()));
    }
    bool IsNull() const override { return Current().is_null(); }
    // The size argument is ignored, since the document decides the length. After any failure the
    // result is 0, so a caller's element loop does not start.
    size_t BeginArray(size_t) override {
        if (!Current().is_array()) {
            Fail("expected an array, got " + TypeName(Current()));
            return 0;
        }
        return _failed ? 0 : Current().size();
    }
    // The index must be below the size BeginArray gave; at() throws for one past the end.
    void EnterElement(size_t index) override { Push(Current().at(index), "/" + std::to_string(index)); }
    void Leave() override { Pop(); }
    bool IsString() const override { return Current().is_string(); }
    bool IsNumber() const override { return Current().is_number(); }
    bool IsArray() const override { return Current().is_array(); }
    bool IsObject() const override { return Current().is_object(); }

    bool Writing() const override { return false; }
    void Value(bool& v) override {
        if (Current().is_boolean())
            v = Current().get<bool>();
        else
            Fail("expected a bool, got " + TypeName(Current()));
    }
    // Goes through the 64-bit overload, so it also accepts whole floats such as 3.0. A value like
    // 3000000000 passes there and fails the range test here, leaving v as it was.
    void Value(int& v) override {
        int64_t wide = v;
        Value(wide);
        if (_failed) return;
        if (wide < INT32_MIN || wide > INT32_MAX)
            Fail("integer out of range");
        else
            v = static_cast<int>(wide);
    }
    void Value(int64_t& v) override {
        const Json& j = Current();
        // Has to come before the signed branch: is_number_integer() is also true for unsigned
        // numbers, and 9223372036854775808 would turn negative in the conversion.
        if (j.is_number_unsigned() && j.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
            Fail("integer out of range");
        } else if (j.is_number_integer()) {
            v = j.get<int64_t>();
        } else if (j.is_number_float()) {
            // Range first: converting a double past int64's range is undefined (and differs
            // between x86 and ARM). 2^63 itself is out; -2^63 is in.
            const double d = j.get<double>();
            // Written as a negated "in range" so that NaN, which fails both comparisons, is
            // refused too. Then 3.0 is stored as 3, while 2.5 is refused for its fraction.
            if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
                Fail("integer out of range");
            else if (d != std::trunc(d))
                Fail("expected an integer, got " + TypeName(j));
            else
                v = static_cast<int64_t>(d);
        } else {
            Fail("expected an integer, got " + TypeName(j));
        }
    }
    // Read as a double first, so that 1e39, which a double holds but a float does not, is reported
    // and not turned into infinity.
    void Value(float& v) override {
        double d = v;
        Value(d);
        if (_failed) return;
        if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
            Fail("number out of range for a float");
        else
            v = static_cast<float>(d);
    }
    void Value(double& v) override {
        if (Current().is_number())
            v = Current().get<double>();
        else
            Fail("expected a number, got " + TypeName(Current()));
    }
    void Value(std::string& v) override {
        if (Current().is_string())
            v = Current().get<std::string>();
        else
            Fail("expected a string, got " + TypeName(Current()));
    }
    // Names come in the sorted order of the library's default object type, not in document order,
    // and listing them does not mark them as read.
    std::vector<std::string> MemberNames() const override {
        std::vector<std::string> names;
        if (Current().is_object())
            for (const auto& [k, _] : Current().items()) names.push_back(k);
        return names;
    }
    // Keeps only the first problem, because later ones are often just its consequences.
    void Fail(std::string_view problem) override {
        if (_failed) return;
        _failed = true;
        _error = _origin + " at " + Location() + ": " + std::string(problem);
    }
    void ResolveLater(std::string path, std::function<bool(GameObject*)> assign) override {
        if (_scopes.empty()) {
            Fail("object references are only allowed in templates");
            return;
        }
        _scopes.back().refs.push_back({std::move(path), std::move(assign), Location()});
    }

    // With no scope open there can be no pending references, as ResolveLater refuses them, so the
    // callback runs at once.
    void AfterReferencesResolved(std::function<void()> fn) override {
        if (_scopes.empty())
            fn();
        else
            _scopes.back().after.push_back(std::move(fn));
    }

    // Joins the segments from the root down: "/items", "/2" and "/name" give "/items/2/name".
    std::string Location() const {
        std::string loc;
        for (const auto& f : _stack) loc += f.segment;
        return loc.empty() ? "/" : loc;
    }
    bool Failed() const { return _failed; }
    const std::string& ErrorText() const { return _error; }

    // Warns about members of `object` nobody read (typos in field names).
    void WarnUnread(const Json& object, std::initializer_list<std::string_view> known,
                    std::string_view what) {
        if (!object.is_object()) return;
        // Lookup is by address, so `object` must be the very node that was entered, not a copy. An
        // object nobody entered gets an empty set here, and its members are all reported unless
        // listed in `known`.
        const auto& used = _consumed[&object];
        for (const auto& [key, _] : object.items()) {
            if (used.count(key)) continue;
            bool isKnown = false;
            for (auto k : known) isKnown = isKnown || k == key;
            if (!isKnown)
                Console::Warning(_origin + " at " + Location() + ": " + std::string(what) +
                                 " has no field '" + key + "' (ignored)");
        }
    }

    // New references and callbacks go to the last scope on the stack; opening and closing scopes
    // is left to the code that uses the visitor.
    struct Scope {
        GameObject* root = nullptr;
        std::vector<PendingRef> refs;
        std::vector<std::function<void()>> after;
    };
    std::vector<Scope> _scopes;

    void SetOrigin(std::string origin) { _origin = std::move(origin); }
    const std::string& Origin() const { return _origin; }

private:
    struct Frame {
        const Json* node;
        std::string segment;
    };
    std::vector<Frame> _stack;
    // Member names entered so far, per object node; two equal objects in different places keep
    // separate sets.
    std::unordered_map<const Json*, std::set<std::string>> _consumed;
    std::string _origin;
    // Never reset by this class: once failed, a visitor stays failed.
    bool _failed = false;
    std::string _error;
};

}  // namespace Platform::detail
