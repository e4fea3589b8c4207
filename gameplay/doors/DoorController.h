#pragma once
// Door sets across the path: two or more side-by-side doors, each labelled with a body part
// (icon, name, colour) and a bar showing that part's level out of 10. Every stack item that
// passes a door is spent on its part; when the stack runs out at a door the whole set shrinks
// away. Which parts are offered, and in which order, is drawn when the set is created, with
// the parts the level forces always among them.
//
// Sections: DoorProperty and AssetController (the look of each part's door) · DoorType ·
// DoorController
//
// Creation order: a set draws its layout and parts when it wakes, and its doors then follow
// the level player's Upgraded. The level's root component (BrawnfieldLevelBehaviour) sets
// BrawnfieldLevelBehaviour::Instance() when it wakes, and a template wakes parents before
// children, so door sets inside a level file (or made later by its pieces) always find the
// level's player. A set woken outside a level logs a warning and its bars stay as they are.

#include <memory>
#include <string>
#include <vector>

#include "foundation/SingletonBehaviour.h"
#include "foundation/utils/SerializableDictionary.h"
#include "gameplay/player/BodyType.h"
#include "platform/core/GameObject.h"
#include "platform/core/Math.h"
#include "platform/core/Template.h"

namespace Platform {
class Sprite;
}

namespace Brawnfield {

class DoorBehaviour;

// ---------------------------------------------------------------------------------------
/// The look of a door for one body part.
struct DoorProperty {
    std::shared_ptr<Platform::Sprite> Icon;
    std::string Name;
    /// Only red, green and blue are used.
    Platform::Color BgColor{0.6f, 0.6f, 0.6f, 1.0f};

    void Fields(Platform::FieldVisitor& f);
    friend bool operator==(const DoorProperty& a, const DoorProperty& b) {
        return a.Icon == b.Icon && a.Name == b.Name && a.BgColor == b.BgColor;
    }
};

using DoorPropertyDictionary = ZephyrUtils::SerializableDictionary<BodyType, DoorProperty>;

/// The scene's door looks, by body part (template field "_doorDictionary").
class AssetController : public ZephyrUtils::SingletonBehaviour<AssetController> {
public:
    /// The look of `type`'s doors. A part without an entry is a content error: it is logged
    /// once and the door gets a plain grey look with the part's name.
    DoorProperty GetDoorProperty(BodyType type) const;
    const DoorPropertyDictionary& Doors() const { return _doorDictionary; }

    void Fields(Platform::FieldVisitor& f) override;

protected:
    void OnSetUp() override {}

private:
    DoorPropertyDictionary _doorDictionary;
    mutable bool _warned[4] = {false, false, false, false};
};

/// The look of `type`'s doors from the scene's AssetController (a grey look when there is none).
DoorProperty DoorPropertyFor(BodyType type);

// ---------------------------------------------------------------------------------------
/// One physical layout of a door set: its object (hidden until chosen) and its doors, left
/// to right.
struct DoorType {
    Platform::Ref<Platform::GameObject> DoorObject;
    std::vector<Platform::Ref<DoorBehaviour>> Doors;

    void Fields(Platform::FieldVisitor& f);
    friend bool operator==(const DoorType& a, const DoorType& b) {
        return a.DoorObject == b.DoorObject && a.Doors == b.Doors;
    }
};

// ---------------------------------------------------------------------------------------
class DoorController : public Platform::Component {
public:
    /// Picks one layout at random, shows it and gives its doors distinct parts (the forced
    /// ones among them) in a random order. Runs when the set wakes.
    void InitializeDoors();
    /// `count` parts: the forced ones (duplicates dropped) topped up with other parts drawn
    /// at random, in a random order; kept as the forced list. More forced parts than `count`
    /// are all kept.
    std::vector<BodyType> GetRandomBodyTypes(int count);
    /// Shrinks the set away (0.25 s, a swell before it goes) and destroys it. Once.
    void DestroyDoors();

    const std::vector<BodyType>& IncludedTypes() const { return _includedTypes; }
    /// The parts the level forces on this set (the editor's list, before the draw replaced it).
    const std::vector<BodyType>& ForcedTypes() const { return _forcedTypes; }
    const std::vector<DoorType>& DoorTypes() const { return _doorTypes; }
    /// The layout drawn; null before InitializeDoors. Transient.
    const DoorType* CurrentDoorType() const;
    /// DestroyDoors has been called: the set is shrinking away.
    bool IsShrinking() const { return _shrinking; }
    /// Notes that a stack item was spent on one of this set's doors for `type`.
    void NoteSpent(BodyType type) { _spentParts |= 1u << static_cast<unsigned>(type); }
    /// Every item spent on this set so far went into the same part.
    bool SpentOnOnePart() const { return _spentParts != 0 && (_spentParts & (_spentParts - 1)) == 0; }

    void Awake() override;
    void OnDestroy() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    std::vector<BodyType> _includedTypes;
    std::vector<BodyType> _forcedTypes;
    std::vector<DoorType> _doorTypes;
    int _currentDoorType = -1;
    bool _shrinking = false;
    unsigned _spentParts = 0;
};

}  // namespace Brawnfield
