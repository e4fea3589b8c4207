/*
 * Moves vectors, rotations and enum values through a FieldVisitor, with one function per type
 * serving both directions. The vector and rotation overloads share one array helper, which asks
 * the visitor whether it is writing. Bad input is reported through Fail, not thrown here.
 */
#include "platform/core/Fields.h"

#include <string>

namespace Platform {

namespace {
template <int N, class V>
void ReadFloats(FieldVisitor& v, V& out, int minCount) {
    if (v.Writing()) {
        v.BeginArray(N);
        for (int i = 0; i < N; ++i) {
            v.EnterElement(static_cast<size_t>(i));
            float f = out[i];
            v.Value(f);
            v.Leave();
        }
        return;
    }
    if (!v.IsArray()) {
        v.Fail("expected an array of " + std::to_string(N) + " numbers");
        return;
    }
    const size_t n = v.BeginArray(0);
    // Checked before any element is stored, so a wrong count leaves out untouched. With N = 4 and
    // minCount = 3, three or four numbers pass; two or five fail.
    if (static_cast<int>(n) < minCount || static_cast<int>(n) > N) {
        v.Fail("expected " + std::to_string(N) + " numbers, got " + std::to_string(n));
        return;
    }
    // Runs to n, not N: after three of four numbers, out[3] keeps the caller's value.
    for (size_t i = 0; i < n; ++i) {
        v.EnterElement(i);
        float f = out[static_cast<int>(i)];
        v.Value(f);
        out[static_cast<int>(i)] = f;
        v.Leave();
    }
}
}  // namespace

void VisitField(FieldVisitor& v, Vec2& x) { ReadFloats<2>(v, x, 2); }
void VisitField(FieldVisitor& v, Vec3& x) { ReadFloats<3>(v, x, 3); }
void VisitField(FieldVisitor& v, Vec4& x) {
    if (!v.Writing() && v.IsString()) {
        std::string hex;
        v.Value(hex);
        // Marks a failed parse; x is assigned only when the result differs from it.
        const Color sentinel{-1, -1, -1, -1};
        const Color c = ColorFromHex(hex, sentinel);
        if (c == sentinel)
            v.Fail("expected a colour \"#RRGGBB\" or \"#RRGGBBAA\", got \"" + hex + "\"");
        else
            x = c;
        return;
    }
    Vec4 out = x;
    out.w = 1.0f;
    ReadFloats<4>(v, out, 3);
    x = out;
}
void VisitField(FieldVisitor& v, Quat& x) {
    // Seeded from x, so a rejected array rebuilds x from its own angles.
    Vec3 euler = EulerFromQuat(x);
    ReadFloats<3>(v, euler, 3);
    if (!v.Writing()) x = QuatFromEuler(euler);
}
bool detail::ReadEnumValue(FieldVisitor& v, int& value, std::span<const EnumName> names) {
    if (v.IsString()) {
        std::string name;
        v.Value(name);
        for (const auto& n : names)
            if (name == n.name) {
                value = n.value;
                return true;
            }
        // An unmatched name leaves value unchanged and lists the accepted names, comma-separated.
        std::string known;
        for (const auto& n : names) known += (known.empty() ? "" : ", ") + std::string(n.name);
        v.Fail("unknown name '" + name + "'" + (known.empty() ? "" : " (one of: " + known + ")"));
        return false;
    }
    int number = value;
    v.Value(number);
    value = number;
    return true;
}

}  // namespace Platform
