#pragma once
// Object templates: scene data and prefabs as JSON files under resources/, loaded and built
// into objects.
//
// Sections: TemplateRef · Resources (locate, read, instantiate, scenes)
//
// A template node:
//   { "name": "Door", "active": true, "tag": "Door", "layer": "Default",
//     "position": [0, 0, 12], "rotation": [0, 90, 0], "scale": [1, 1, 1],
//     "components": [ { "type": "DoorBehaviour", "enabled": true, "_bodyType": "Arm", ... } ],
//     "children": [ ...nodes... ] }
// A node may instead start from another template: { "template": "Prefabs/Wall", "name": ...,
// "position": ..., "overrides": { "WallBehaviour": { "_bricks": 12 } }, "children": [...] }.
// A scene file holds { "objects": [ ...nodes... ] }.
//
// Components read their fields through Fields() (platform/core/Fields.h) and are named by
// the types registered in ComponentRegistry. A wrong type, an unknown component or a
// reference that points nowhere refuses the whole template with the file, the JSON location
// and the problem; nothing of a refused template is left in the scene.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/ComponentRegistry.h"
#include "platform/core/Fields.h"
#include "platform/core/GameObject.h"
#include "platform/core/Result.h"

namespace Platform {

/// A reference to another template ("Prefabs/Brick"), set in a template or in code.
struct TemplateRef {
    std::string path;
    explicit operator bool() const { return !path.empty(); }
    /// Instantiates the template under `parent`, as Resources::Instantiate does (which logs
    /// one error line when it fails).
    Result<GameObject*> Instantiate(GameObject* parent = nullptr) const;
};
void VisitField(FieldVisitor& v, TemplateRef& x);

// ---------------------------------------------------------------------------------------
class Resources {
public:
    /// The resources folder. By default the one installed with the program (found from the
    /// program's own folder, so an installed tree may move), else the source tree's; the
    /// launcher's --resources sets another.
    static void SetRoot(std::filesystem::path root);
    static const std::filesystem::path& Root();
    /// The file for a resource path ("Levels/Level_1" + ext); errors for paths that leave
    /// the root ("..", absolute paths).
    static Result<std::filesystem::path> Locate(std::string_view resourcePath, std::string_view extension);
    static Result<std::string> ReadText(std::string_view resourcePath, std::string_view extension);
    /// Whether the template file "path.json" exists under the root.
    static bool TemplateExists(std::string_view templatePath);

    /// Builds the template under `parent`. Awake/OnEnable of its components run after every
    /// field and reference is set, parents first. On failure nothing is left in the scene.
    static Result<GameObject*> Instantiate(std::string_view templatePath, GameObject* parent = nullptr);
    /// Builds a template from JSON text (tests, tools); `origin` names it in error messages.
    static Result<GameObject*> InstantiateFromText(std::string_view json, std::string_view origin,
                                                   GameObject* parent = nullptr);
    /// Builds every object of a scene file ({"objects": [...]}); returns the roots. The scene
    /// is one build: its objects together are held to MaxObjectsPerBuild.
    static Result<std::vector<GameObject*>> LoadScene(std::string_view scenePath);
    /// The same from JSON text (tests, tools).
    static Result<std::vector<GameObject*>> LoadSceneFromText(std::string_view json, std::string_view origin);
    /// Reads the fields of an existing component from JSON text ({"field": value, ...}).
    static Result<bool> ApplyFields(Component& component, std::string_view json, std::string_view origin);
    /// Forgets parsed templates (after files changed on disk).
    static void ClearCache();

    // While a template is built. Its components wake inside the build (Awake, OnEnable), and
    // the templates they instantiate then are part of it: one object count, one refusal.
    /// Most objects and components one build may make (what its components make included).
    static constexpr size_t MaxObjectsPerBuild = 50000;
    /// Longest template, scene or other resource text read; longer ones are refused unread.
    static constexpr size_t MaxTemplateBytes = 8u << 20;
    /// Whether a template is being built (its components are waking).
    static bool Building();
    /// Whether the build in progress has been refused: its components may stop making objects.
    static bool BuildRefused();
    /// Refuses the template being built: nothing of it stays and its Instantiate returns
    /// `problem`. Outside a build, logs `problem` as an error.
    static void RefuseBuild(std::string problem);
    /// For components that make objects themselves while waking: counts `count` more objects
    /// (and components) into the build; past MaxObjectsPerBuild refuses it (naming `what`) and
    /// returns false.
    static bool ReserveObjects(size_t count, std::string_view what);
};

}  // namespace Platform
