// The character's meshes, built from simple surfaces (ellipsoids and tapered tubes) around the
// bind-pose bones, with their skin weights and morph targets.
//
// Every vertex remembers which region of the body it belongs to, how far along its limb it
// lies and the point it grows from; the morph targets are written as deformations of those
// regions, so the clothes, hair and shoes grow with the body under them.

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "gameplay/character/CharacterModel.h"
#include "platform/render/Mesh.h"

namespace Brawnfield {

using Platform::Vec3;

namespace {

constexpr float Pi = std::numbers::pi_v<float>;

// --- Bind pose ---------------------------------------------------------------------------------

struct BoneDef {
    CharacterBone bone;
    CharacterBone parent;  // Count: the model's origin
    // Offset from the parent bone. The bind pose stores no rotations, so a bone's place in the
    // model is the plain sum of these offsets up to the root.
    Vec3 local;
};

// Proportions of a chunky casual runner, about 2 units tall, facing +Z (its left is -X).
constexpr BoneDef kBones[] = {
    {CharacterBone::Hips, CharacterBone::Count, {0.0f, 0.80f, 0.0f}},
    {CharacterBone::Spine, CharacterBone::Hips, {0.0f, 0.20f, 0.0f}},
    {CharacterBone::Head, CharacterBone::Spine, {0.0f, 0.45f, 0.0f}},
    {CharacterBone::HeadEnd, CharacterBone::Head, {0.0f, 0.55f, 0.0f}},
    {CharacterBone::UpperArmL, CharacterBone::Spine, {-0.36f, 0.36f, 0.0f}},
    {CharacterBone::LowerArmL, CharacterBone::UpperArmL, {-0.03f, -0.30f, 0.0f}},
    {CharacterBone::HandL, CharacterBone::LowerArmL, {-0.02f, -0.27f, 0.0f}},
    {CharacterBone::UpperArmR, CharacterBone::Spine, {0.36f, 0.36f, 0.0f}},
    {CharacterBone::LowerArmR, CharacterBone::UpperArmR, {0.03f, -0.30f, 0.0f}},
    {CharacterBone::HandR, CharacterBone::LowerArmR, {0.02f, -0.27f, 0.0f}},
    {CharacterBone::UpperLegL, CharacterBone::Hips, {-0.16f, -0.06f, 0.0f}},
    {CharacterBone::LowerLegL, CharacterBone::UpperLegL, {0.0f, -0.32f, 0.0f}},
    {CharacterBone::FootL, CharacterBone::LowerLegL, {0.0f, -0.30f, 0.0f}},
    {CharacterBone::UpperLegR, CharacterBone::Hips, {0.16f, -0.06f, 0.0f}},
    {CharacterBone::LowerLegR, CharacterBone::UpperLegR, {0.0f, -0.32f, 0.0f}},
    {CharacterBone::FootR, CharacterBone::LowerLegR, {0.0f, -0.30f, 0.0f}},
};

// Indexes the table by enum value, so kBones must stay in the order of CharacterBone. There is no
// range check: Count is not a valid argument, and the public functions below test for it first.
const BoneDef& Def(CharacterBone bone) { return kBones[static_cast<size_t>(bone)]; }

// Walks from the bone up to the root, adding offsets. For FootL the heights are -0.30 - 0.32 -
// 0.06 + 0.80, so the ankle lies at y = 0.12. The walk ends because Hips has Count as its parent.
Vec3 Bind(CharacterBone bone) {
    Vec3 p{0.0f};
    for (CharacterBone b = bone; b != CharacterBone::Count; b = Def(b).parent) p += Def(b).local;
    return p;
}

// Eases from 0 at edge0 to 1 at edge1 with a flat slope at both ends, so weights and shapes that
// use it start and stop without a crease. The edges must differ, as their distance is the divisor.
float SmoothStep(float edge0, float edge1, float x) {
    const float t = Platform::Clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}
// A bump that is 1 at `centre` and has dropped to about 0.37 one `width` away. The width is not a
// standard deviation: there is no factor of one half in the exponent.
float Gauss(float x, float centre, float width) {
    const float d = (x - centre) / width;
    return std::exp(-d * d);
}

// --- Regions and vertices -----------------------------------------------------------------------

enum class Region : uint8_t { Torso, Pelvis, Butt, Neck, Head, Arm, Hand, Leg, Shoe, Hair };

struct Tag {
    Region region;
    // A fraction of the limb's whole length, also on a tube that covers only a part of it.
    // Ellipsoids leave it at 0.
    float s = 0.0f;     // along a limb, 0 at its root
    Vec3 origin{0.0f};  // the point the region grows from (the limb's axis at this vertex)
};

using Weigh = std::function<void(Vec3 p, float s, CharacterBone& a, CharacterBone& b, float& wa)>;

// Names the same bone twice, so both entries of the vertex are valid bones and the split between
// them makes no difference.
Weigh Rigid(CharacterBone bone) {
    return [bone](Vec3, float, CharacterBone& a, CharacterBone& b, float& wa) {
        a = b = bone;
        wa = 1.0f;
    };
}
/// The first bone below `at` (along the limb), blending over ±`width` into the second.
Weigh AlongLimb(CharacterBone first, CharacterBone second, float at, float width) {
    // The two bones share the vertex equally at `at`, and the first has full weight up to `at -
    // width`. All three values are fractions of the limb's length, so callers compute the joint's
    // fraction instead of passing a distance.
    return [=](Vec3, float s, CharacterBone& a, CharacterBone& b, float& wa) {
        a = first;
        b = second;
        wa = 1.0f - SmoothStep(at - width, at + width, s);
    };
}
/// Hips below y0, spine above y1.
Weigh TorsoWeights(float y0, float y1) {
    // Uses the height instead of s, which is 0 on an ellipsoid. With the 0.86 and 1.06 passed
    // below, a vertex at y = 0.91 is a quarter of the way up and gives the spine a share of about
    // 0.16.
    return [=](Vec3 p, float, CharacterBone& a, CharacterBone& b, float& wa) {
        a = CharacterBone::Hips;
        b = CharacterBone::Spine;
        wa = 1.0f - SmoothStep(y0, y1, p.y);
    };
}

// Collects one part's geometry before Finish turns it into a mesh. Positions, normals, tags and
// weights are parallel arrays with one entry per vertex, so vertices have to be added through Add
// to keep them in step.
class PartBuilder {
public:
    std::vector<Vec3> positions, normals;
    std::vector<uint32_t> indices;
    std::vector<Tag> tags;
    SkinWeights weights;

    // Returns the new vertex's index for use in triangles. The normal may have any length except
    // zero, since it is normalised here. The weights are computed once, from the bind position and
    // the tag's s.
    uint32_t Add(Vec3 p, Vec3 n, Tag tag, const Weigh& weigh) {
        CharacterBone a = CharacterBone::Hips, b = CharacterBone::Hips;
        float wa = 1.0f;
        weigh(p, tag.s, a, b, wa);
        positions.push_back(p);
        normals.push_back(glm::normalize(n));
        tags.push_back(tag);
        weights.bones.push_back({static_cast<uint8_t>(a), static_cast<uint8_t>(b)});
        weights.firstWeight.push_back(wa);
        return static_cast<uint32_t>(positions.size() - 1);
    }
    // Takes the corners in order around the quad and splits it along a-c. The winding need not
    // match the normals, because Finish has the mesh turn the triangles.
    void Quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        indices.insert(indices.end(), {a, b, c, a, c, d});
    }
    void Tri(uint32_t a, uint32_t b, uint32_t c) { indices.insert(indices.end(), {a, b, c}); }

    /// Rings of `segments` vertices each, joined in order; a ring of one vertex is a pole.
    void JoinRings(const std::vector<std::vector<uint32_t>>& rings) {
        // Comparing r + 1 with the size also covers an empty list or a single ring, which give no
        // triangles.
        for (size_t r = 0; r + 1 < rings.size(); ++r) {
            const auto& top = rings[r];
            const auto& bottom = rings[r + 1];
            // A pole has no neighbours of its own to form quads with, so it is joined to the next
            // ring by a fan of triangles.
            if (top.size() == 1 || bottom.size() == 1) {
                const auto& ring = top.size() == 1 ? bottom : top;
                const uint32_t pole = top.size() == 1 ? top[0] : bottom[0];
                for (size_t i = 0; i < ring.size(); ++i) Tri(pole, ring[i], ring[(i + 1) % ring.size()]);
                continue;
            }
            for (size_t i = 0; i < top.size(); ++i) {
                // Wraps the last vertex round to the first, so a ring closes without a duplicate
                // seam vertex. Neighbouring rings must have the same number of vertices, as one
                // index serves both.
                const size_t j = (i + 1) % top.size();
                Quad(top[i], top[j], bottom[j], bottom[i]);
            }
        }
    }

    /// An ellipsoid between polar angles `from` and `to` (0 is the top pole, pi the bottom),
    /// optionally turned by `tilt`. Poles are closed when the range reaches them.
    void Ellipsoid(Vec3 centre, Vec3 radii, float from, float to, int segments, int rings, Tag tag,
                   const Weigh& weigh, Platform::Quat tilt = Platform::QuatIdentity, float floorY = -1e9f) {
        std::vector<std::vector<uint32_t>> ringList;
        for (int r = 0; r <= rings; ++r) {
            const float theta = from + (to - from) * static_cast<float>(r) / static_cast<float>(rings);
            // At a pole the sine is 0 and a whole ring would collapse into one point, so a single
            // vertex stands for it. The tolerance absorbs rounding in theta near pi.
            const bool pole = theta < 1e-4f || theta > Pi - 1e-4f;
            std::vector<uint32_t> ring;
            const int count = pole ? 1 : segments;
            for (int i = 0; i < count; ++i) {
                const float phi = 2.0f * Pi * static_cast<float>(i) / static_cast<float>(segments);
                const Vec3 unit(std::sin(theta) * std::cos(phi), std::cos(theta),
                                std::sin(theta) * std::sin(phi));
                Vec3 p = centre + tilt * (unit * radii);
                // Dividing by the radii gives the true normal of an ellipsoid. Multiplying, as for
                // the position, would lean it towards the long axis.
                Vec3 n = tilt * (unit / radii);
                // The default floorY lies so far down that this applies only where a caller passes
                // a floor.
                if (p.y < floorY) {  // a flat sole
                    p.y = floorY;
                    n = glm::normalize(n + Vec3(0.0f, -2.0f, 0.0f));
                }
                Tag t = tag;
                // A shoe grows from the ground under its centre, so scaling leaves the height of
                // its flat sole unchanged. A call with Region::Shoe therefore has to pass a real
                // floorY.
                t.origin = tag.region == Region::Shoe ? Vec3(centre.x, floorY, centre.z) : centre;
                ring.push_back(Add(p, n, t, weigh));
            }
            ringList.push_back(std::move(ring));
        }
        JoinRings(ringList);
    }

    /// A tube along a polyline, radius interpolated between the points' radii, for the part of
    /// its length from `s0` to `s1` (0..1), with rounded caps where asked.
    void Tube(const std::vector<Vec3>& points, const std::vector<float>& radii, float s0, float s1,
              int segments, int rings, bool capStart, bool capEnd, Region region, const Weigh& weigh,
              float inflate = 0.0f) {
        // Distance along the polyline at each point, starting at 0. It turns a fraction of the
        // length into a segment and a place within it, whatever the segments' lengths.
        std::vector<float> cumulative{0.0f};
        for (size_t i = 1; i < points.size(); ++i)
            cumulative.push_back(cumulative.back() + glm::length(points[i] - points[i - 1]));
        const float total = cumulative.back();
        // Samples the limb's axis, direction and radius at s. The polyline needs at least two
        // points and a radius for each of them.
        auto at = [&](float s, Vec3& centre, Vec3& dir, float& radius) {
            const float d = std::clamp(s, 0.0f, 1.0f) * total;
            size_t seg = 0;
            while (seg + 2 < points.size() && d > cumulative[seg + 1]) ++seg;
            const float len = cumulative[seg + 1] - cumulative[seg];
            const float u = len > 0.0f ? (d - cumulative[seg]) / len : 0.0f;
            centre = glm::mix(points[seg], points[seg + 1], u);
            dir = glm::normalize(points[seg + 1] - points[seg]);
            // Turn smoothly through the joints.
            const float blend = 0.08f * total;
            // Within 8% of the total length before a joint the direction leans towards the next
            // segment, reaching an even mix at the joint. The branch below does the same from the
            // other side, so both sides agree there and the rings do not jump.
            if (seg + 2 < points.size() && cumulative[seg + 1] - d < blend) {
                const Vec3 next = glm::normalize(points[seg + 2] - points[seg + 1]);
                dir = glm::normalize(glm::mix(dir, next, 0.5f * (1.0f - (cumulative[seg + 1] - d) / blend)));
            } else if (seg > 0 && d - cumulative[seg] < blend) {
                const Vec3 previous = glm::normalize(points[seg] - points[seg - 1]);
                dir = glm::normalize(glm::mix(dir, previous, 0.5f * (1.0f - (d - cumulative[seg]) / blend)));
            }
            radius = glm::mix(radii[seg], radii[seg + 1], u) + inflate;
        };
        auto frame = [](Vec3 dir, Vec3& u, Vec3& v) {
            // The reference must not be parallel to the direction, or the cross product vanishes.
            // The limbs here run mostly downwards, so Z is used along their whole length and the
            // vertices of successive rings line up without twisting.
            const Vec3 reference = std::abs(dir.z) < 0.9f ? Vec3(0, 0, 1) : Vec3(1, 0, 0);
            u = glm::normalize(glm::cross(dir, reference));
            v = glm::cross(u, dir);
        };
        // Adds one circle of vertices. For a cap the caller has already moved the centre and
        // shrunk the radius; capAngle only tilts the normals from sideways (0) towards the limb's
        // end, and capSign tells which end.
        auto ring = [&](Vec3 centre, Vec3 dir, float radius, float s, float capAngle, float capSign) {
            Vec3 u, v;
            frame(dir, u, v);
            std::vector<uint32_t> out;
            for (int i = 0; i < segments; ++i) {
                const float phi = 2.0f * Pi * static_cast<float>(i) / static_cast<float>(segments);
                const Vec3 radial = u * std::cos(phi) + v * std::sin(phi);
                const Vec3 n = radial * std::cos(capAngle) + dir * (capSign * std::sin(capAngle));
                out.push_back(Add(centre + radial * radius, n, Tag{region, s, centre}, weigh));
            }
            return out;
        };
        // Rings between a cap's rim and its pole, at 18, 36, 54 and 72 degrees. The rim itself is
        // the tube's own first or last ring, so it is not added twice.
        constexpr int capRings = 4;
        std::vector<std::vector<uint32_t>> rings_;
        Vec3 c, d;
        float r;
        // The start cap goes in from pole to rim, with k counting down, because JoinRings connects
        // the rings in list order. Its vertices all carry s0, so they take the same bone weights
        // as the limb's first ring.
        if (capStart) {
            at(s0, c, d, r);
            rings_.push_back({Add(c - d * r, -d, Tag{region, s0, c}, weigh)});
            for (int k = capRings; k >= 1; --k) {
                const float beta = 0.5f * Pi * static_cast<float>(k) / static_cast<float>(capRings + 1);
                rings_.push_back(ring(c - d * (r * std::sin(beta)), d, r * std::cos(beta), s0, beta, -1.0f));
            }
        }
        // Runs to `rings` inclusive: that many bands need one ring more. s stays a fraction of the
        // full limb even when only s0 to s1 is built.
        for (int k = 0; k <= rings; ++k) {
            const float s = s0 + (s1 - s0) * static_cast<float>(k) / static_cast<float>(rings);
            at(s, c, d, r);
            rings_.push_back(ring(c, d, r, s, 0.0f, 1.0f));
        }
        // Mirrors the start cap from rim to pole. Without a cap the tube stays open, which suits
        // ends that lie inside another shape and the hem of the shorts.
        if (capEnd) {
            at(s1, c, d, r);
            for (int k = 1; k <= capRings; ++k) {
                const float beta = 0.5f * Pi * static_cast<float>(k) / static_cast<float>(capRings + 1);
                rings_.push_back(ring(c + d * (r * std::sin(beta)), d, r * std::cos(beta), s1, beta, 1.0f));
            }
            rings_.push_back({Add(c + d * r, d, Tag{region, s1, c}, weigh)});
        }
        JoinRings(rings_);
    }
};

// --- Shapes ---------------------------------------------------------------------------------------

// Points the body grows from.
const Vec3 kTorsoCentre{0.0f, 1.08f, 0.0f};
// The torso reaches from y = 0.68 to 1.48 and the pelvis from 0.59 to 0.97, so they overlap at the
// waist. The z radius also scales the Chest and Belly shapes.
const Vec3 kTorsoRadii{0.34f, 0.40f, 0.26f};
const Vec3 kPelvisCentre{0.0f, 0.78f, -0.01f};
const Vec3 kPelvisRadii{0.30f, 0.19f, 0.23f};
const Vec3 kHeadCentre{0.0f, 1.74f, 0.02f};
const Vec3 kHeadRadii{0.30f, 0.29f, 0.29f};
// The same place as the head bone's bind position (0.80 + 0.20 + 0.45 = 1.45), so a growing head
// stays seated on its joint.
const Vec3 kNeckPoint{0.0f, 1.45f, 0.0f};
constexpr float kButtRadius = 0.14f;

/// A morph target: the offset of a vertex at full weight.
using Deform = std::function<Vec3(const Tag&, Vec3 p)>;

// `deform` returns an offset, not a position, and must return zero for regions it leaves alone,
// because it is called for each vertex of the part.
struct ShapeDef {
    const char* name;
    Deform deform;
};

// A factor of 1 leaves the vertex in place, and 2.2 takes a point 0.14 from its origin out to
// 0.308.
Vec3 Radial(const Tag& t, Vec3 p, float factor) { return (p - t.origin) * (factor - 1.0f); }

// The same function drives skin and shorts. The cloth's larger radius scales too: 0.165 becomes
// 0.363 against the skin's 0.308, so the shorts stay outside.
Vec3 GrowButt(const Tag& t, Vec3 p) {
    if (t.region == Region::Butt) return Radial(t, p, 2.2f) + Vec3(0.0f, -0.03f, -0.08f);
    if (t.region == Region::Pelvis) {
        const Vec3 dir = glm::normalize(p - t.origin);
        // 1 at the very back of the pelvis and 0 from the sides forward, so the pelvis follows the
        // butt backwards while the belly side keeps its shape.
        const float back = std::max(0.0f, -dir.z);
        return Vec3(dir.x * 0.04f * back, 0.0f, -0.12f * back);
    }
    return Vec3(0.0f);
}
Vec3 GrowHead(const Tag& t, Vec3 p) {
    // Adding the distance from the neck once more doubles the head: its top goes from y = 2.03 to
    // 2.61. Hair uses the same point and factor, which keeps it on the scalp.
    if (t.region == Region::Head || t.region == Region::Hair) return (p - kNeckPoint) * 1.0f;
    // Widens from nothing at the chest to a quarter at the head.
    if (t.region == Region::Neck) return Radial(t, p, 1.0f + 0.25f * t.s);
    return Vec3(0.0f);
}
Vec3 GrowArms(const Tag& t, Vec3 p) {
    // Arms swell out of the shoulders rather than into the chest.
    const Vec3 out(t.origin.x < 0.0f ? -0.1f : 0.1f, 0.0f, 0.0f);
    if (t.region == Region::Arm) {
        // Two bumps on a base of 1.6: about 2.6 times the radius at a quarter of the arm and 2.3
        // times at 0.72, on the upper arm and the forearm.
        const float f = 1.6f + 1.0f * Gauss(t.s, 0.25f, 0.17f) + 0.7f * Gauss(t.s, 0.72f, 0.15f);
        // The outward shift starts at 0 so the shoulder stays attached, and is complete after a
        // quarter of the arm. The hand below takes the full shift, or it would come off the wrist.
        return Radial(t, p, f) + out * SmoothStep(0.0f, 0.25f, t.s);
    }
    if (t.region == Region::Hand) return Radial(t, p, 1.8f) + out;
    return Vec3(0.0f);
}
Vec3 GrowLegs(const Tag& t, Vec3 p) {
    // The legs stretch below the shorts (mostly the shins, with big calves) and stand a little
    // apart, so the growth reads as long legs rather than wide shorts.
    const Vec3 apart(t.origin.x < 0.0f ? -0.06f : 0.06f, 0.0f, 0.0f);
    if (t.region == Region::Leg) {
        // The calf bump is the stronger one: about 2.0 times the radius at 0.72 of the leg,
        // against about 1.65 at the thigh.
        const float f = 1.45f + 0.2f * Gauss(t.s, 0.25f, 0.22f) + 0.55f * Gauss(t.s, 0.72f, 0.14f);
        // The stretch begins at s = 0.3 and reaches 0.5 at the ankle. At the hem of the shorts (s
        // = 0.42) it is only about 0.04. Bones do not move with a morph, only vertices.
        return Radial(t, p, f) + Vec3(0.0f, -0.5f * SmoothStep(0.3f, 1.0f, t.s), 0.0f) +
               apart * SmoothStep(0.0f, 0.3f, t.s);
    }
    // Uses the full drop and sideways shift the leg has at s = 1, so the shoe stays on the ankle.
    // A change to either value in the leg branch has to be made here too.
    if (t.region == Region::Shoe) return (p - t.origin) * 0.45f + Vec3(0.0f, -0.5f, 0.0f) + apart;
    return Vec3(0.0f);
}

// Smaller variations of the figure that fill the shape slots before the driven ones.
const ShapeDef kVariations[] = {
    {"Chest",
     [](const Tag& t, Vec3 p) {
         // Dividing z by the torso's depth makes the push strongest at the front and fades it out
         // at the sides; the maximum with 0 leaves the back alone.
         return t.region == Region::Torso
                    ? Vec3(0, 0, 0.09f * SmoothStep(1.0f, 1.25f, p.y) * std::max(0.0f, p.z / kTorsoRadii.z))
                    : Vec3(0.0f);
     }},
    {"Belly",
     [](const Tag& t, Vec3 p) {
         // Torso and pelvis overlap at this height, so both follow one formula in model
         // coordinates and bulge together.
         return t.region == Region::Torso || t.region == Region::Pelvis
                    ? Vec3(0, 0, 0.14f * Gauss(p.y, 0.88f, 0.14f) * std::max(0.0f, p.z / kTorsoRadii.z))
                    : Vec3(0.0f);
     }},
    {"Shoulders",
     [](const Tag& t, Vec3 p) {
         return t.region == Region::Torso
                    ? Vec3((p.x - t.origin.x) * 0.25f * SmoothStep(1.1f, 1.35f, p.y), 0, 0)
                    : Vec3(0.0f);
     }},
    {"Waist",
     [](const Tag& t, Vec3 p) {
         if (t.region != Region::Torso && t.region != Region::Pelvis) return Vec3(0.0f);
         const Vec3 d = p - t.origin;
         // Scales sideways and in depth only, each region about its own centre, so heights do not
         // change.
         return Vec3(d.x, 0, d.z) * (0.18f * Gauss(p.y, 0.85f, 0.15f));
     }},
    {"Neck", [](const Tag& t, Vec3 p) { return t.region == Region::Neck ? Radial(t, p, 1.4f) : Vec3(0.0f); }},
    {"Hands",
     [](const Tag& t, Vec3 p) { return t.region == Region::Hand ? Radial(t, p, 1.35f) : Vec3(0.0f); }},
    {"Forearms",
     [](const Tag& t, Vec3 p) {
         // Starts at s = 0.5, just before the elbow at about 0.53, and is complete at 0.7.
         return t.region == Region::Arm ? Radial(t, p, 1.0f + 0.35f * SmoothStep(0.5f, 0.7f, t.s))
                                        : Vec3(0.0f);
     }},
    {"Calves",
     [](const Tag& t, Vec3 p) {
         return t.region == Region::Leg ? Radial(t, p, 1.0f + 0.3f * Gauss(t.s, 0.7f, 0.15f)) : Vec3(0.0f);
     }},
    {"Thighs",
     [](const Tag& t, Vec3 p) {
         return t.region == Region::Leg ? Radial(t, p, 1.0f + 0.3f * Gauss(t.s, 0.25f, 0.18f)) : Vec3(0.0f);
     }},
    {"Head Wide",
     [](const Tag& t, Vec3 p) {
         return t.region == Region::Head || t.region == Region::Hair
                    ? Vec3((p.x - kHeadCentre.x) * 0.2f, 0, 0)
                    : Vec3(0.0f);
     }},
    {"Head Tall",
     [](const Tag& t, Vec3 p) {
         // Measured from the neck instead of the head's centre, so the head stretches upwards and
         // its base hardly moves.
         return t.region == Region::Head || t.region == Region::Hair ? Vec3(0, (p.y - kNeckPoint.y) * 0.2f, 0)
                                                                     : Vec3(0.0f);
     }},
    {"Slim",
     [](const Tag& t, Vec3 p) {
         if (t.region != Region::Torso && t.region != Region::Pelvis && t.region != Region::Butt)
             return Vec3(0.0f);
         const Vec3 d = p - t.origin;
         // The negative factor draws the surface 15% towards the region's upright axis.
         return Vec3(d.x, 0, d.z) * -0.15f;
     }},
    {"Belly Low",
     [](const Tag& t, Vec3 p) {
         return t.region == Region::Pelvis
                    ? Vec3(0, 0, 0.1f * std::max(0.0f, (p.z - t.origin.z) / kPelvisRadii.z))
                    : Vec3(0.0f);
     }},
};

// Turns the collected geometry into a mesh with one blend shape per entry of `shapes`, in that
// order. It moves the weights out of the builder, so the builder cannot be finished a second time.
CharacterPartMesh Finish(PartBuilder& builder, const char* name, std::span<const ShapeDef> shapes) {
    auto mesh = std::make_shared<Platform::Mesh>(name);
    mesh->SetVertices(builder.positions);
    mesh->SetNormals(builder.normals);
    mesh->SetTriangles(builder.indices);  // turned to face along the normals
    // Computed after SetTriangles and from the mesh's own indices, so that these normals and the
    // morphed ones below come from the same triangle order.
    const std::vector<Vec3> baseNormals = Platform::SmoothNormals(mesh->Vertices(), mesh->Indices());
    for (const ShapeDef& shape : shapes) {
        std::vector<Vec3> deltas(builder.positions.size());
        std::vector<Vec3> morphed(builder.positions.size());
        for (size_t i = 0; i < deltas.size(); ++i) {
            deltas[i] = shape.deform(builder.tags[i], builder.positions[i]);
            morphed[i] = builder.positions[i] + deltas[i];
        }
        std::vector<Vec3> normalDeltas = Platform::SmoothNormals(morphed, mesh->Indices());
        // Both sides come from the same smoothing, so the difference is zero where a shape moves
        // nothing nearby. Subtracting the builder's analytic normals instead would tint even
        // untouched areas.
        for (size_t i = 0; i < normalDeltas.size(); ++i) normalDeltas[i] -= baseNormals[i];
        mesh->AddBlendShape(shape.name, std::move(deltas), std::move(normalDeltas));
    }
    return {mesh, std::make_shared<const SkinWeights>(std::move(builder.weights))};
}

struct Side {
    float sign;  // -1 left, +1 right
    CharacterBone upperArm, lowerArm, hand, upperLeg, lowerLeg, foot;
};
constexpr Side kSides[] = {
    {-1.0f, CharacterBone::UpperArmL, CharacterBone::LowerArmL, CharacterBone::HandL,
     CharacterBone::UpperLegL, CharacterBone::LowerLegL, CharacterBone::FootL},
    {1.0f, CharacterBone::UpperArmR, CharacterBone::LowerArmR, CharacterBone::HandR, CharacterBone::UpperLegR,
     CharacterBone::LowerLegR, CharacterBone::FootR},
};

// Hip, knee and ankle, with the knee 0.01 forward. The legs, the shorts and KneeAt all use these
// points, so cloth and skin bend in the same place.
std::vector<Vec3> LegPoints(const Side& side) {
    const Vec3 hip = Bind(side.upperLeg) + Vec3(0.0f, 0.02f, 0.0f);
    return {hip, Bind(side.lowerLeg) + Vec3(0.0f, 0.0f, 0.01f), Bind(side.foot) + Vec3(0.0f, 0.02f, 0.0f)};
}
// One radius for each point of LegPoints; the two lists must keep the same length.
const std::vector<float> kLegRadii{0.14f, 0.115f, 0.09f};
// The knee's place as a fraction of the leg: 0.340 / (0.340 + 0.280), about 0.55. The shorts end
// at 0.42, above it.
float KneeAt(const Side& side) {
    const auto p = LegPoints(side);
    const float a = glm::length(p[1] - p[0]), b = glm::length(p[2] - p[1]);
    return a / (a + b);
}
// Set so that the sphere barely shows at rest: its back reaches z = -0.25 and the pelvis's -0.24.
Vec3 ButtCentre(const Side& side) { return {side.sign * 0.12f, 0.72f, -0.11f}; }

// The body is a set of overlapping surfaces that share no vertices. Nothing welds them, so the
// weights and shapes must keep them overlapping when they move.
CharacterPartMesh BuildBody() {
    PartBuilder b;
    b.Ellipsoid(kTorsoCentre, kTorsoRadii, 0.0f, Pi, 24, 16, Tag{Region::Torso}, TorsoWeights(0.86f, 1.06f));
    b.Ellipsoid(kPelvisCentre, kPelvisRadii, 0.0f, Pi, 24, 12, Tag{Region::Pelvis},
                Rigid(CharacterBone::Hips));
    // The open ends are hidden, since the torso reaches up to 1.48 and the head down to 1.45. The
    // bones blend around the middle of the neck.
    b.Tube({{0.0f, 1.36f, 0.0f}, {0.0f, 1.58f, 0.0f}}, {0.11f, 0.11f}, 0.0f, 1.0f, 14, 4, false, false,
           Region::Neck, AlongLimb(CharacterBone::Spine, CharacterBone::Head, 0.5f, 0.4f));
    b.Ellipsoid(kHeadCentre, kHeadRadii, 0.0f, Pi, 28, 18, Tag{Region::Head}, Rigid(CharacterBone::Head));
    for (const Side& side : kSides) {
        b.Ellipsoid(ButtCentre(side), Vec3(kButtRadius), 0.0f, Pi, 16, 10, Tag{Region::Butt},
                    Rigid(CharacterBone::Hips));
        const std::vector<Vec3> arm{Bind(side.upperArm), Bind(side.lowerArm), Bind(side.hand)};
        const float elbow =
            glm::length(arm[1] - arm[0]) / (glm::length(arm[1] - arm[0]) + glm::length(arm[2] - arm[1]));
        b.Tube(arm, {0.105f, 0.09f, 0.08f}, 0.0f, 1.0f, 16, 14, true, true, Region::Arm,
               AlongLimb(side.upperArm, side.lowerArm, elbow, 0.09f));
        // The palm's centre lies 0.07 below the wrist and its half height is 0.1, so it overlaps
        // the end of the arm.
        b.Ellipsoid(Bind(side.hand) + Vec3(side.sign * 0.01f, -0.07f, 0.0f), Vec3(0.085f, 0.1f, 0.09f), 0.0f,
                    Pi, 14, 10, Tag{Region::Hand}, Rigid(side.hand));
        b.Tube(LegPoints(side), kLegRadii, 0.0f, 1.0f, 18, 16, true, true, Region::Leg,
               AlongLimb(side.upperLeg, side.lowerLeg, KneeAt(side), 0.08f));
    }
    // The 13 variations come first, which puts Butt at index 13 of the list, then Head, Arms and
    // Legs.
    std::vector<ShapeDef> shapes(std::begin(kVariations), std::end(kVariations));
    shapes.push_back({"Butt", GrowButt});
    shapes.push_back({"Head", GrowHead});
    shapes.push_back({"Arms", GrowArms});
    shapes.push_back({"Legs", GrowLegs});
    return Finish(b, "Character Body", shapes);
}

// Reuses the body's centres, weights and deform functions with radii 0.025 larger, so the cloth
// bends and grows with the skin under it. A change to the body's shapes carries over.
CharacterPartMesh BuildClothes() {
    PartBuilder b;
    constexpr float cloth = 0.025f;
    // A tank top over the chest and belly, and shorts over the pelvis, butt and upper legs.
    b.Ellipsoid(kTorsoCentre, kTorsoRadii + cloth, 0.42f, 2.3f, 24, 12, Tag{Region::Torso},
                TorsoWeights(0.86f, 1.06f));
    // Starts at about y = 0.92, while the tank top's open lower edge lies at about 0.80, so the
    // two overlap and leave no gap at the waist.
    b.Ellipsoid(kPelvisCentre, kPelvisRadii + cloth, 0.85f, Pi, 24, 9, Tag{Region::Pelvis},
                Rigid(CharacterBone::Hips));
    for (const Side& side : kSides) {
        b.Ellipsoid(ButtCentre(side), Vec3(kButtRadius + cloth), 0.0f, Pi, 16, 10, Tag{Region::Butt},
                    Rigid(CharacterBone::Hips));
        // Passes the whole leg's points and stops at 0.42 instead of building a shorter limb. That
        // keeps s equal to the skin's, on which both the weights and GrowLegs depend.
        b.Tube(LegPoints(side), kLegRadii, 0.0f, 0.42f, 18, 6, true, false, Region::Leg,
               AlongLimb(side.upperLeg, side.lowerLeg, KneeAt(side), 0.08f), cloth);
    }
    // Picks Chest, Belly, Shoulders and Waist by position, so reordering kVariations changes what
    // the clothes get. Butt is at index 4 here and 13 on the body: an index does not mean the same
    // shape in both meshes.
    const ShapeDef shapes[] = {kVariations[0], kVariations[1],     kVariations[2],
                               kVariations[3], {"Butt", GrowButt}, {"Legs", GrowLegs}};
    return Finish(b, "Character Clothes", shapes);
}

CharacterPartMesh BuildHair() {
    PartBuilder b;
    // A cap tilted back, so the hairline sits high on the forehead and low at the nape, and a tuft.
    const Platform::Quat tilt = glm::angleAxis(glm::radians(-28.0f), Vec3(1, 0, 0));
    // The range ends just short of pi / 2, which leaves an open cap of less than half an
    // ellipsoid. It shares the head's centre, so the tilt does not push it into the head.
    b.Ellipsoid(kHeadCentre, kHeadRadii + 0.025f, 0.0f, 1.45f, 28, 10, Tag{Region::Hair},
                Rigid(CharacterBone::Head), tilt);
    b.Ellipsoid(kHeadCentre + Vec3(0.04f, 0.27f, 0.12f), Vec3(0.11f, 0.07f, 0.12f), 0.0f, Pi, 12, 8,
                Tag{Region::Hair}, Rigid(CharacterBone::Head),
                glm::angleAxis(glm::radians(20.0f), Vec3(1, 0, 0)));
    // Both grow from the neck, like the head under them.
    for (Tag& t : b.tags) t.origin = kNeckPoint;
    const ShapeDef shapes[] = {{"Head", GrowHead}};
    return Finish(b, "Character Hair", shapes);
}

CharacterPartMesh BuildShoes() {
    PartBuilder b;
    for (const Side& side : kSides) {
        const Vec3 ankle = Bind(side.foot);
        // The unclipped ellipsoid would reach y = -0.01. The floor of 0 flattens that last bit
        // into the sole and is also the height the shoe grows from.
        b.Ellipsoid(Vec3(ankle.x, 0.075f, 0.05f), Vec3(0.115f, 0.085f, 0.19f), 0.0f, Pi, 18, 10,
                    Tag{Region::Shoe}, Rigid(side.foot), Platform::QuatIdentity, 0.0f);
    }
    const ShapeDef shapes[] = {{"Legs", GrowLegs}};
    return Finish(b, "Character Shoes", shapes);
}

}  // namespace

// The names follow the order of the enum, like kBones. They are string literals, so the returned
// view stays valid, and a value outside the list gives "?".
std::string_view CharacterBoneName(CharacterBone bone) {
    static constexpr std::string_view names[] = {"Hips",       "Spine",      "Head",       "HeadEnd",
                                                 "UpperArm.L", "LowerArm.L", "Hand.L",     "UpperArm.R",
                                                 "LowerArm.R", "Hand.R",     "UpperLeg.L", "LowerLeg.L",
                                                 "Foot.L",     "UpperLeg.R", "LowerLeg.R", "Foot.R"};
    const auto i = static_cast<size_t>(bone);
    return i < std::size(names) ? names[i] : std::string_view("?");
}

// Count and larger values give the origin, because Bind would read past the end of the table.
Vec3 CharacterBindPosition(CharacterBone bone) {
    return static_cast<size_t>(bone) < CharacterBoneCount ? Bind(bone) : Vec3(0.0f);
}

Vec3 CharacterBoneLocalPosition(CharacterBone bone) {
    return static_cast<size_t>(bone) < CharacterBoneCount ? Def(bone).local : Vec3(0.0f);
}

// Count means either that the bone is the root or that the argument was out of range; callers
// cannot tell the two apart from the result.
CharacterBone CharacterBoneParent(CharacterBone bone) {
    return static_cast<size_t>(bone) < CharacterBoneCount ? Def(bone).parent : CharacterBone::Count;
}

// The first call builds all four meshes and later calls return the same ones, so the reference
// stays valid until the program ends. The list must follow the order of CharacterPart, and `part`
// is not range checked. The first call must come after the global constants above are initialised,
// since the builders read them.
const CharacterPartMesh& CharacterMesh(CharacterPart part) {
    static const CharacterPartMesh meshes[] = {BuildBody(), BuildClothes(), BuildHair(), BuildShoes()};
    return meshes[static_cast<size_t>(part)];
}

}  // namespace Brawnfield
