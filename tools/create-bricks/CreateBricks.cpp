/*
 * Lays bricks for the walls in a level or prefab file that have none yet, and writes them into its
 * JSON as template instances. The text is read twice: as an ordered document to edit, and as live
 * objects on which the walls lay their bricks; object names link the two. Finished bricks wait as
 * single lines while placeholders hold their place in the document, and are put in after it is
 * printed. The engine and the random generator are shared by the whole process, so the objects are
 * destroyed before the result is returned.
 */
#include "tools/create-bricks/CreateBricks.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "gameplay/obstacles/WallBehaviour.h"
#include "gameplay/tutorial/Tutorials.h"
#include "platform/core/Engine.h"
#include "platform/core/JsonRecord.h"
#include "platform/core/Random.h"
#include "platform/core/Template.h"
#include "platform/render/Material.h"
#include "platform/render/Renderers.h"

namespace Brawnfield::Tools {

using Json = nlohmann::ordered_json;
using Platform::Error;
using Platform::GameObject;
using Platform::Vec3;

namespace {

/// The name an object built from `node` gets: its own "name", else its template root's.
std::string NodeName(const Json& node, int depth = 0) {
    if (auto it = node.find("name"); it != node.end() && it->is_string()) return it->get<std::string>();
    // The depth limit ends the search when templates refer to each other in a circle; the name is
    // then "GameObject".
    if (auto it = node.find("template"); it != node.end() && it->is_string() && depth < 16) {
        auto text = Platform::Resources::ReadText(it->get<std::string>(), ".json");
        if (!text) return "GameObject";
        const Json nested = Json::parse(*text, nullptr, false);
        if (!nested.is_discarded()) return NodeName(nested, depth + 1);
    }
    return "GameObject";
}

/// The node of the file that built `object` (a descendant of `root`), found by names.
Platform::Result<Json*> FindNode(Json& rootNode, GameObject& root, GameObject& object) {
    // Names run from just below the root down to the object: a wall under "Left" gives {"Left",
    // "Wall"}. For the root itself the list is empty and the root node is returned.
    std::vector<std::string> names;
    for (GameObject* o = &object; o && o != &root; o = o->GetTransform().Parent())
        names.insert(names.begin(), o->Name());
    Json* node = &rootNode;
    std::string path;
    for (const std::string& name : names) {
        path += (path.empty() ? "" : "/") + name;
        Json* found = nullptr;
        // Counts all matches instead of stopping at the first: the name is the only link to the
        // file, so with two equal names the bricks could land in the wrong wall.
        int matches = 0;
        if (auto children = node->find("children"); children != node->end() && children->is_array())
            for (Json& child : *children)
                if (child.is_object() && NodeName(child) == name) {
                    found = &child;
                    ++matches;
                }
        if (matches > 1)
            return Error{"more than one object is named '" + path +
                         "'; give the wall and its parents unique names"};
        if (!found)
            return Error{"'" + path +
                         "' is not a node of this file (it comes from a template): lay the bricks in that "
                         "template's file"};
        node = found;
    }
    // Points into the document. Adding to a children array may move its nodes, so the caller looks
    // up each wall anew.
    return node;
}

// Rounds to four decimals as a double. The float 0.1 would print as 0.10000000149 when widened;
// here it becomes 1000 / 10000 = 0.1.
double Round(float v) { return std::round(static_cast<double>(v) * 10000.0) / 10000.0; }
Json Array(Vec3 v) { return Json::array({Round(v.x), Round(v.y), Round(v.z)}); }
bool NearlyZero(Vec3 v) { return glm::length(v) < 1e-4f; }

// A record with one field, so that ToJson can write the material; BrickNode then takes only that
// value out of the result.
struct MaterialField {
    std::shared_ptr<Platform::Material> material;
    void Fields(Platform::FieldVisitor& f) { f.Field("material", material); }
};

/// The brick as a template instance: where it lies under the brick parent, its size and colour.
Json BrickNode(const WallBehaviour& wall, GameObject& brick) {
    const Platform::Transform& t = brick.GetTransform();
    Json node = Json::object();
    node["template"] = wall.BrickTemplate().path;
    node["position"] = Array(t.LocalPosition());
    // A rotation near zero is left out to keep the line short; position and scale are always
    // written.
    if (const Vec3 euler = t.LocalEulerAngles(); !NearlyZero(euler)) node["rotation"] = Array(euler);
    node["scale"] = Array(t.LocalScale());
    if (auto* renderer = brick.GetComponent<Platform::MeshRenderer>();
        renderer && renderer->SharedMaterial()) {
        MaterialField field{renderer->SharedMaterial()};
        node["overrides"]["MeshRenderer"]["material"] = Json::parse(Platform::ToJson(field))["material"];
    }
    return node;
}

}  // namespace

Platform::Result<BrickLayout> CreateBricksInFile(const std::filesystem::path& file, uint64_t seed) {
    std::string text;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) return Error{"cannot read " + file.string()};
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    // Without exceptions, invalid JSON comes back as a discarded value, which the next check turns
    // into an error.
    Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return Error{file.string() + " is not a JSON object (a level or prefab)"};

    auto built = Platform::Resources::InstantiateFromText(text, file.string());
    if (!built) return Error{built.ErrorMessage()};
    GameObject* root = *built;
    Platform::Engine& engine = Platform::Engine::Get();
    engine.Tick();  // the walls start and gather the bricks they already have

    // Seeded after the tick, so that random numbers drawn while the objects start do not shift
    // those used for the bricks.
    Platform::Random::InitState(seed);
    BrickLayout layout;
    // Brick nodes are written one per line; placeholders keep their place in the indented file.
    std::vector<std::string> brickLines;
    // Kept until after the loop instead of being returned at once, so that the objects are
    // destroyed on failure too.
    std::string failure;
    for (WallBehaviour* wall : root->GetComponentsInChildren<WallBehaviour>(true)) {
        // A wall that has bricks keeps them, so running the tool again on a finished file changes
        // nothing.
        if (!wall->Bricks().empty()) continue;
        const std::string name = wall->GetGameObject().Name();
        if (wall->BrickParent()) {
            failure = "wall '" + name +
                      "' names a \"_brickParent\"; leave it out and the bricks get a \"Bricks\" child";
            break;
        }
        // Looked up before any bricks are laid, so a wall whose node cannot be found is refused
        // first.
        auto node = FindNode(document, *root, wall->GetGameObject());
        if (!node) {
            failure = "wall '" + name + "': " + node.ErrorMessage();
            break;
        }
        wall->CreateBricks();
        // Was null before, as checked above; CreateBricks has to have set it.
        GameObject* parent = wall->BrickParent();
        if (!parent || wall->Bricks().empty()) {
            failure =
                "wall '" + name + "' laid no bricks (see the error above; is it smaller than one brick?)";
            break;
        }
        Json bricks = Json::object();
        bricks["name"] = parent->Name();
        const Platform::Transform& p = parent->GetTransform();
        if (!NearlyZero(p.LocalPosition())) bricks["position"] = Array(p.LocalPosition());
        if (const Vec3 euler = p.LocalEulerAngles(); !NearlyZero(euler)) bricks["rotation"] = Array(euler);
        bricks["children"] = Json::array();
        for (const auto& brick : wall->Bricks()) {
            if (!brick) continue;
            // Printed without indentation, so each brick takes a single line. The placeholder
            // carries its index, starting with "@@brick 0@@".
            brickLines.push_back(BrickNode(*wall, brick->GetGameObject()).dump());
            bricks["children"].push_back("@@brick " + std::to_string(brickLines.size() - 1) + "@@");
        }
        (**node)["children"].push_back(std::move(bricks));
        ++layout.walls;
        layout.bricks += static_cast<int>(wall->Bricks().size());
    }
    Platform::Destroy(root);
    if (auto* tutorials = Brawnfield::TutorialController::Instance()) tutorials->StopActiveTutorial();
    engine.Tick();
    if (!failure.empty()) return Error{file.string() + ": " + failure};
    // No wall needed bricks, so the file is not rewritten.
    if (layout.walls == 0) return layout;

    std::string out = document.dump(2);
    for (size_t i = 0; i < brickLines.size(); ++i) {
        // Includes the quotes, so the whole string gives way to an object. The closing "@@" keeps
        // brick 1 from matching brick 10.
        const std::string placeholder = "\"@@brick " + std::to_string(i) + "@@\"";
        out.replace(out.find(placeholder), placeholder.size(), brickLines[i]);
    }
    // The printed document has no final newline, so one is added if the file had it.
    if (!text.empty() && text.back() == '\n') out += '\n';
    // Written next to the target so that the rename stays on one file system and swaps the file in
    // one step. The inner block closes the stream before that.
    const std::filesystem::path temporary = file.string() + ".tmp";
    {
        std::ofstream write(temporary, std::ios::binary | std::ios::trunc);
        write << out;
        if (!write) return Error{"cannot write " + temporary.string()};
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    if (ec) return Error{"cannot replace " + file.string() + ": " + ec.message()};
    return layout;
}

}  // namespace Brawnfield::Tools
