/*
 * Draws which layout a door set shows and which body parts its doors stand for, and looks up each
 * part's icon, name and colour. Waking saves the forced parts, picks a layout, draws parts for its
 * doors and hands each door its part and look. The draw overwrites _includedTypes, so the forced
 * list must be saved before it. DestroyDoors later shrinks the set and removes it when the tween
 * completes.
 */
#include "gameplay/doors/DoorController.h"

#include <algorithm>

#include "gameplay/doors/DoorBehaviour.h"
#include "platform/core/Console.h"
#include "platform/core/Random.h"
#include "platform/render/Texture.h"
#include "platform/tween/Tween.h"

namespace Brawnfield {

using Platform::Ref;
namespace Tweens = Platform::Tweens;

namespace {

constexpr BodyType kAllBodyTypes[] = {BodyType::Head, BodyType::Arm, BodyType::Leg, BodyType::Butt};

// This range, kAllBodyTypes, BodyTypeName and the _warned array all assume the same four parts, so
// a new part has to be added to each.
bool IsBodyType(BodyType type) {
    const int v = static_cast<int>(type);
    return v >= 0 && v <= 3;
}

const char* BodyTypeName(BodyType type) {
    switch (type) {
        case BodyType::Head:
            return "Head";
        case BodyType::Arm:
            return "Arm";
        case BodyType::Leg:
            return "Leg";
        case BodyType::Butt:
            return "Butt";
    }
    return "?";
}

/// A uniform permutation: every element gets a fresh random key and the list is ordered by it.
template <class T>
void ShuffleByKeys(std::vector<T>& list) {
    std::vector<std::pair<uint64_t, T>> keyed;
    keyed.reserve(list.size());
    for (const T& value : list) keyed.emplace_back(Platform::Random::NextU64(), value);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < list.size(); ++i) list[i] = keyed[i].second;
}

DoorProperty FallbackLook(BodyType type) {
    DoorProperty look;
    look.Name = BodyTypeName(type);
    return look;
}

}  // namespace

// --- DoorProperty, AssetController -------------------------------------------------------------

void DoorProperty::Fields(Platform::FieldVisitor& f) {
    f.Field("Icon", Icon);
    f.Field("Name", Name);
    f.Field("BgColor", BgColor);
}

void AssetController::Fields(Platform::FieldVisitor& f) { f.Field("_doorDictionary", _doorDictionary); }

DoorProperty AssetController::GetDoorProperty(BodyType type) const {
    DoorProperty look;
    if (_doorDictionary.TryGetValue(type, look)) return look;
    const int i = static_cast<int>(type);
    // The range is tested before _warned is indexed, because a value outside the four parts would
    // reach past the array. Such a value still gets the fallback look, but without a log line.
    if (i >= 0 && i < 4 && !_warned[i]) {
        _warned[i] = true;
        Platform::Console::Error(std::string("AssetController: no door look for the body part ") +
                                 BodyTypeName(type) +
                                 "; add it to \"_doorDictionary\" (its doors are plain grey meanwhile)");
    }
    return FallbackLook(type);
}

DoorProperty DoorPropertyFor(BodyType type) {
    if (const AssetController* assets = AssetController::Instance()) return assets->GetDoorProperty(type);
    return FallbackLook(type);
}

// --- DoorType ----------------------------------------------------------------------------------

void DoorType::Fields(Platform::FieldVisitor& f) {
    f.Field("DoorObject", DoorObject);
    f.Field("Doors", Doors);
}

// --- DoorController ----------------------------------------------------------------------------

void DoorController::Fields(Platform::FieldVisitor& f) {
    f.Field("_includedTypes", _includedTypes);
    f.Field("_doorTypes", _doorTypes);
    if (f.Writing()) return;
    // A door of an unknown part could not be spent on: refuse the template where it is read.
    for (BodyType type : _includedTypes)
        if (!IsBodyType(type)) {
            f.Fail("\"_includedTypes\" holds " + std::to_string(static_cast<int>(type)) +
                   ", which is not a body part (Head, Arm, Leg or Butt)");
            return;
        }
}

void DoorController::Awake() {
    _forcedTypes = _includedTypes;
    InitializeDoors();
}

const DoorType* DoorController::CurrentDoorType() const {
    return _currentDoorType >= 0 ? &_doorTypes[static_cast<size_t>(_currentDoorType)] : nullptr;
}

void DoorController::InitializeDoors() {
    if (_doorTypes.empty()) {
        Platform::Console::Error("DoorController on '" + GetGameObject().Name() +
                                 "' has no layouts in \"_doorTypes\"; it offers no doors");
        return;
    }
    _currentDoorType = Platform::Random::Range(0, static_cast<int>(_doorTypes.size()));
    const DoorType& layout = _doorTypes[static_cast<size_t>(_currentDoorType)];
    if (Platform::GameObject* object = layout.DoorObject.Get()) object->SetActive(true);
    const std::vector<BodyType> types = GetRandomBodyTypes(static_cast<int>(layout.Doors.size()));
    // Stops at the shorter list. There are only four distinct parts, so in a layout with five
    // doors the fifth would not be initialized.
    for (size_t i = 0; i < layout.Doors.size() && i < types.size(); ++i) {
        DoorBehaviour* door = layout.Doors[i].Get();
        if (!door) continue;
        const DoorProperty look = DoorPropertyFor(types[i]);
        door->Initialize(types[i], look.Icon, look.Name, look.BgColor);
    }
}

std::vector<BodyType> DoorController::GetRandomBodyTypes(int count) {
    std::vector<BodyType> included;
    for (BodyType type : _includedTypes)
        if (std::find(included.begin(), included.end(), type) == included.end()) included.push_back(type);
    std::vector<BodyType> all(std::begin(kAllBodyTypes), std::end(kAllBodyTypes));
    ShuffleByKeys(all);
    // Forced parts Head, Head with a count of 3 start as Head alone. If the shuffled order is Leg,
    // Head, Arm, Butt, then Leg is added, Head is skipped as already present, Arm is added and the
    // loop stops.
    for (BodyType type : all) {
        if (static_cast<int>(included.size()) >= count) break;
        if (std::find(included.begin(), included.end(), type) == included.end()) included.push_back(type);
    }
    // The forced parts stand first up to here; without this second shuffle they would always take
    // the first doors of the layout.
    ShuffleByKeys(included);
    // A second call would therefore treat this whole draw as forced.
    _includedTypes = included;
    return included;
}

void DoorController::DestroyDoors() {
    if (_shrinking) return;
    _shrinking = true;
    // The tween ends a quarter of a second later, so the callback holds a Ref rather than a raw
    // pointer to an object that may be gone by then.
    const Ref<Platform::GameObject> set(&GetGameObject());
    Tweens::Scale(GetTransform(), 0.0f, 0.25f).SetEase(Platform::Ease::InBack).OnComplete([set] {
        Platform::Destroy(set.Get());
    });
}

// Covers a set destroyed by other means in mid-shrink: its tween must not go on scaling a dead
// transform.
void DoorController::OnDestroy() { Tweens::Kill(GetTransform()); }

}  // namespace Brawnfield
