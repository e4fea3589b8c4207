/*
 * Turns JSON templates and scenes into trees of objects. A path is located under the root folder,
 * read, parsed and cached; BuildRoot then walks the JSON with a Builder, which creates objects,
 * adds components and reads their fields while the root is still inactive. References are
 * collected per template scope and resolved once that scope's objects exist, and only then is the
 * root activated so that its components wake. Waking components may start further builds, so the
 * object count, nesting level and first refusal sit in one shared state that the outermost build
 * checks before it hands anything back.
 */
#include "platform/core/Resources.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <typeindex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "platform/core/detail/JsonDocument.h"
#include "platform/core/detail/JsonReadVisitor.h"

#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Layers.h"

namespace Platform {

using Json = nlohmann::json;
using detail::JsonVisitor;
using detail::PendingRef;
using detail::TypeName;

namespace {

// Counts template references along one path, not objects: the top node has depth 0 and each
// reference adds 1, so 16 nested references pass and the 17th is refused. This is what stops a
// template that includes itself.
constexpr int kMaxTemplateDepth = 16;
// Objects below objects, across template references; the JSON depth bound covers one file only.
constexpr int kMaxObjectDepth = 64;
// Builds started from components waking inside a build (a decoration placing its prefabs).
constexpr int kMaxBuildNesting = 16;

// The build in progress: the outermost Instantiate and every build its components start while
// they wake share one object count and one refusal.
struct BuildState {
    int nesting = 0;
    size_t objects = 0;
    // The first refusal, empty while there is none. It outlasts its build until the next outermost
    // scope clears it, so read it only together with nesting.
    std::string refusal;
};
// One state for the whole process and no lock, so all building has to happen on a single thread.
BuildState& CurrentBuild() {
    static BuildState state;
    return state;
}

std::string TooManyObjects() {
    return "builds more than " + std::to_string(Resources::MaxObjectsPerBuild) +
           " objects and components (a child list or a generated decoration too long?)";
}

// Counts one more object or component into the build; false (the build refused) past the cap.
bool CountIntoBuild(JsonVisitor& v) {
    // Counts before comparing, so the 50,000th object or component still passes and the next one
    // is refused.
    if (++CurrentBuild().objects <= Resources::MaxObjectsPerBuild) return true;
    Resources::RefuseBuild(TooManyObjects());  // the builds around this one too
    v.Fail(TooManyObjects());
    return false;
}

// Counts one build in or out; the outermost one starts a fresh count.
class BuildScope {
public:
    // Only the step from 0 to 1 resets the count and the refusal. A nested scope inherits both, so
    // what waking components build adds to the same total.
    BuildScope() {
        BuildState& b = CurrentBuild();
        if (b.nesting++ == 0) {
            b.objects = 0;
            b.refusal.clear();
        }
    }
    ~BuildScope() { --CurrentBuild().nesting; }
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;
    bool Outermost() const { return CurrentBuild().nesting == 1; }
};

// The resources folder a program finds by itself: the one installed beside it (bin/ and
// share/ under one prefix, wherever that prefix was moved), else the source tree's.
std::filesystem::path DefaultRoot() {
#ifdef BRAWN_RESOURCES_FROM_EXECUTABLE
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto installed = (program.parent_path() / BRAWN_RESOURCES_FROM_EXECUTABLE).lexically_normal();
        if (std::filesystem::is_directory(installed, ec)) return installed;
    }
#endif
#ifdef BRAWN_SOURCE_RESOURCE_DIR
    return BRAWN_SOURCE_RESOURCE_DIR;
#else
    return "resources";
#endif
}

std::filesystem::path& RootPath() {
    static std::filesystem::path root = DefaultRoot();
    return root;
}

// Parsed documents by template path, without the .json extension. Entries are shared pointers, so
// a build that holds one keeps its document alive even if a waking component calls ClearCache.
std::map<std::string, std::shared_ptr<const Json>, std::less<>>& Cache() {
    static std::map<std::string, std::shared_ptr<const Json>, std::less<>> cache;
    return cache;
}

Result<std::shared_ptr<const Json>> ParseText(std::string_view text, std::string_view origin) {
    // Checked here as well as in ReadText, because text handed in directly has never passed the
    // file size check.
    if (text.size() > Resources::MaxTemplateBytes)
        return Error{std::string(origin) + ": larger than " +
                     std::to_string(Resources::MaxTemplateBytes >> 20) + " MiB; refused"};
    auto parsed = detail::ParseJsonDocument(text, origin, {.allowComments = true});
    if (!parsed) return Error{parsed.ErrorMessage()};
    return std::make_shared<const Json>(std::move(*parsed));
}

Result<std::shared_ptr<const Json>> LoadTemplateJson(std::string_view templatePath) {
    if (const auto it = Cache().find(templatePath); it != Cache().end()) return it->second;
    auto text = Resources::ReadText(templatePath, ".json");
    if (!text) return Error{text.ErrorMessage()};
    auto parsed = ParseText(*text, std::string(templatePath) + ".json");
    // Only a successful parse is kept, so a missing or malformed file is tried again on the next
    // request.
    if (parsed) Cache().emplace(std::string(templatePath), *parsed);
    return parsed;
}

// --- Building --------------------------------------------------------------------------------

// Builds objects from nodes. The first object built (the build root) stays inactive until
// the caller activates it, so no component wakes before every field and reference is set.
class Builder {
public:
    explicit Builder(JsonVisitor& v, std::string_view rootName = "GameObject") : _v(v), _rootName(rootName) {}

    GameObject* BuildNode(const Json& node, GameObject* parent, int depth);
    bool ResolveScope();
    bool RootActive() const { return _rootActive; }

private:
    void ApplyObjectFields(const Json& node, GameObject& go);
    void AddComponents(const Json& node, GameObject& go);
    void BuildChildren(const Json& node, GameObject& go, int depth);
    void ApplyOverrides(const Json& node, GameObject& go);

    void ReadActive(GameObject& go);

    JsonVisitor& _v;
    std::string_view _rootName;
    GameObject* _buildRoot = nullptr;
    bool _rootActive = true;
    int _objectDepth = 0;
};

// The build root's flag is only remembered, because activating it here would wake components
// before references are resolved. The remembered value is also the starting point for an outer
// node: if a template sets active to false and the node using it says nothing, the root stays
// inactive.
void Builder::ReadActive(GameObject& go) {
    bool active = &go == _buildRoot ? _rootActive : go.ActiveSelf();
    _v.Field("active", active);
    if (&go == _buildRoot)
        _rootActive = active;
    else
        go.SetActive(active);
}

// Each value starts from what the object has now, so a node placed on top of a template changes
// just the members it names and keeps the rest.
void Builder::ApplyObjectFields(const Json& node, GameObject& go) {
    std::string name = go.Name();
    _v.Field("name", name);
    go.SetName(name);
    std::string tag = go.Tag();
    _v.Field("tag", tag);
    go.SetTag(tag);
    if (_v.EnterMember("layer")) {
        if (_v.IsString()) {
            std::string layerName;
            _v.Value(layerName);
            const int layer = Layers::NameToLayer(layerName);
            if (layer < 0)
                _v.Fail("unknown layer '" + layerName + "'");
            else
                go.SetLayer(layer);
        } else {
            int layer = go.Layer();
            _v.Value(layer);
            if (layer < 0 || layer >= Layers::Count)
                _v.Fail("layer must be 0..31");
            else
                go.SetLayer(layer);
        }
        _v.Leave();
    }
    Transform& t = go.GetTransform();
    Vec3 position = t.LocalPosition();
    _v.Field("position", position);
    t.SetLocalPosition(position);
    Quat rotation = t.LocalRotation();
    _v.Field("rotation", rotation);
    t.SetLocalRotation(rotation);
    if (_v.EnterMember("scale")) {
        Vec3 scale = t.LocalScale();
        if (_v.IsNumber()) {
            float s = 1.0f;
            _v.Value(s);
            scale = Vec3(s);
        } else {
            VisitField(_v, scale);
        }
        t.SetLocalScale(scale);
        _v.Leave();
    }
    (void)node;
}

void Builder::AddComponents(const Json& node, GameObject& go) {
    if (!_v.EnterMember("components")) return;
    const size_t n = _v.BeginArray(0);
    for (size_t i = 0; i < n && !_v.Failed(); ++i) {
        _v.EnterElement(i);
        const Json& cj = _v.Current();
        if (!cj.is_object()) {
            _v.Fail("a component must be an object");
        } else {
            std::string type;
            _v.Field("type", type);
            if (type.empty() && !_v.Failed()) _v.Fail("component without \"type\"");
            if (!_v.Failed()) CountIntoBuild(_v);
            std::unique_ptr<Component> component = _v.Failed() ? nullptr : ComponentRegistry::Create(type);
            if (!component && !_v.Failed()) _v.Fail("unknown component type '" + type + "'");
            if (component) {
                Component* c = go.AddComponent(std::move(component));
                bool enabled = true;
                _v.Field("enabled", enabled);
                c->SetEnabled(enabled);
                c->Fields(_v);
                // Has to follow Fields(), since it reports members that nothing has read, such as
                // a misspelled field name. It is skipped after a failure, when members may be
                // unread simply because reading stopped early.
                if (!_v.Failed()) _v.WarnUnread(cj, {"type", "enabled"}, "component '" + type + "'");
            }
        }
        _v.Leave();
    }
    _v.Leave();
    (void)node;
}

void Builder::BuildChildren(const Json& node, GameObject& go, int depth) {
    if (!_v.EnterMember("children")) return;
    const size_t n = _v.BeginArray(0);
    // The build root sits at level 0, so objects down to level 64 can exist, but one at level 64
    // may not have children. The depth argument is passed on unchanged below because it counts
    // template references only.
    if (n > 0 && _objectDepth >= kMaxObjectDepth) {
        _v.Fail("objects nest deeper than " + std::to_string(kMaxObjectDepth) +
                " levels (templates included)");
        _v.Leave();
        return;
    }
    ++_objectDepth;
    for (size_t i = 0; i < n && !_v.Failed(); ++i) {
        _v.EnterElement(i);
        BuildNode(_v.Current(), &go, depth);
        _v.Leave();
    }
    --_objectDepth;
    _v.Leave();
    (void)node;
}

void Builder::ApplyOverrides(const Json& node, GameObject& go) {
    if (!_v.EnterMember("overrides")) return;
    if (!_v.IsObject()) {
        _v.Fail("\"overrides\" must map component types to fields");
    } else {
        for (const std::string& type : _v.MemberNames()) {
            if (_v.Failed()) break;
            _v.EnterMember(type);
            Component* target = nullptr;
            // The match is on the exact dynamic type, so a derived class does not answer to its
            // base's name, and of two components of one type the first is taken. An unregistered
            // name gives no type and ends in the same error as a missing component.
            const std::type_index* wanted = ComponentRegistry::TypeOf(type);
            for (const auto& c : go.Components()) {
                const Component& candidate = *c;
                if (wanted && std::type_index(typeid(candidate)) == *wanted) {
                    target = c.get();
                    break;
                }
            }
            if (!target)
                _v.Fail("the template's root has no component '" + type + "' to override");
            else
                target->Fields(_v);
            _v.Leave();
        }
    }
    _v.Leave();
    (void)node;
}

// Builds one node and everything below it. Null means no object was made for the node; after a
// later failure the half-built object is still returned, so that BuildRoot can destroy the whole
// tree.
GameObject* Builder::BuildNode(const Json& node, GameObject* parent, int depth) {
    if (!node.is_object()) {
        _v.Fail("an object node must be a JSON object");
        return nullptr;
    }
    if (depth > kMaxTemplateDepth) {
        _v.Fail("templates nest deeper than 16 levels (does a template include itself?)");
        return nullptr;
    }
    GameObject* go = nullptr;
    if (_v.EnterMember("template")) {
        std::string path;
        _v.Value(path);
        _v.Leave();
        if (_v.Failed()) return nullptr;
        auto nested = LoadTemplateJson(path);
        if (!nested) {
            _v.Fail(nested.ErrorMessage());
            return nullptr;
        }
        // Build the nested template in its own scope, with its own origin for messages.
        const std::string outerOrigin = _v.Origin();
        _v.SetOrigin(path + ".json");
        // The nested template's references resolve from its own root, before this node adds
        // anything. References in this node's overrides, components and children belong to the
        // outer scope, which is resolved later.
        _v._scopes.push_back({});
        _v.Push(**nested, "");
        go = BuildNode(**nested, parent, depth + 1);
        _v.Pop();
        if (go) _v._scopes.back().root = go;
        if (!_v.Failed()) ResolveScope();
        _v._scopes.pop_back();
        _v.SetOrigin(outerOrigin);
        if (!go || _v.Failed()) return go;
        // A template at the top of a build is the root its own node's references start from.
        if (_v._scopes.back().root == nullptr) _v._scopes.back().root = go;
        // From here the outer node is laid over the finished template. Overrides come before new
        // components so that they match only what the template supplied, not a component this same
        // node adds.
        ApplyObjectFields(node, *go);
        ReadActive(*go);
        ApplyOverrides(node, *go);
        AddComponents(node, *go);
        BuildChildren(node, *go, depth);
        _v.WarnUnread(node, {"template", "overrides", "active", "components", "children"}, "object");
        return go;
    }
    // Nodes that refer to a template return above and are not counted themselves, as a chain of
    // references still yields one object.
    if (!CountIntoBuild(_v)) return nullptr;
    go = GameObject::Create(_buildRoot ? "GameObject" : std::string(_rootName), parent);
    // Deactivated while it has no components yet, so nothing can wake. Later objects hang below it
    // and stay asleep with it.
    if (!_buildRoot) {
        _buildRoot = go;
        go->SetActive(false);
    }
    if (_v._scopes.back().root == nullptr) _v._scopes.back().root = go;
    ApplyObjectFields(node, *go);
    ReadActive(*go);
    AddComponents(node, *go);
    BuildChildren(node, *go, depth);
    if (!_v.Failed()) _v.WarnUnread(node, {"components", "children", "active"}, "object");
    return go;
}

// Assigns the references gathered in the innermost scope, then runs its deferred callbacks, which
// can therefore rely on those references. An empty path or "." means the scope's root itself. The
// first failure stops the work and skips the callbacks.
bool Builder::ResolveScope() {
    auto& scope = _v._scopes.back();
    for (auto& ref : scope.refs) {
        GameObject* target = nullptr;
        if (scope.root) {
            target = (ref.path.empty() || ref.path == ".") ? scope.root
                                                           : scope.root->GetTransform().Find(ref.path);
        }
        if (!target) {
            _v.Fail("no object at path '" + ref.path + "' (referenced at " + ref.location + ")");
            return false;
        }
        if (!ref.assign(target)) {
            _v.Fail("the object at '" + ref.path + "' lacks the referenced component (referenced at " +
                    ref.location + ")");
            return false;
        }
    }
    scope.refs.clear();
    std::vector<std::function<void()>> after;
    after.swap(scope.after);
    for (auto& fn : after) fn();
    return true;
}

void ThrowAway(GameObject* root) {
    if (!root) return;
    Destroy(root);
}

// Runs one complete build in a fixed order: create, resolve, wake. A failure in the first two
// stages destroys the tree before any of its components has woken.
Result<GameObject*> BuildRoot(const Json& root, std::string origin, GameObject* parent,
                              std::string_view name) {
    BuildScope build;
    if (!CurrentBuild().refusal.empty())
        return Error{origin + ": not built, the template being built around it was refused"};
    // The outermost build is level 1, so 16 levels run and the 17th is refused. When a scene is
    // loaded, the scene itself takes level 1.
    if (CurrentBuild().nesting > kMaxBuildNesting) {
        Resources::RefuseBuild("templates start building each other more than " +
                               std::to_string(kMaxBuildNesting) + " deep (does one place itself?)");
        return Error{origin + ": " + CurrentBuild().refusal};
    }
    JsonVisitor v(origin);
    v._scopes.push_back({});
    Builder b(v, name);
    v.Push(root, "");
    GameObject* go = b.BuildNode(root, parent, 0);
    if (go && !v.Failed()) b.ResolveScope();
    v.Pop();
    if (v.Failed() || !go) {
        ThrowAway(go);
        return Error{v.Failed() ? v.ErrorText() : "template produced no object"};
    }
    // Everything is in place: wake the components, parents first. A component may refuse the
    // build while it wakes (a path that cannot make a road, too many decorations).
    go->SetActive(b.RootActive());
    // A nested build returns its object even if the shared refusal is now set, and leaves the
    // verdict to the outermost one. Within a scene no object's build is outermost, so BuildScene
    // repeats this check after its loop.
    if (build.Outermost() && !CurrentBuild().refusal.empty()) {
        ThrowAway(go);
        return Error{origin + ": " + CurrentBuild().refusal};
    }
    return go;
}

}  // namespace

// --- TemplateRef, Resources -----------------------------------------------------------

void VisitField(FieldVisitor& v, TemplateRef& x) {
    if (v.Writing()) {
        v.Value(x.path);
        return;
    }
    if (!v.IsString()) {
        v.Fail("expected a template path (a string)");
        return;
    }
    v.Value(x.path);
}

Result<GameObject*> TemplateRef::Instantiate(GameObject* parent) const {
    return Resources::Instantiate(path, parent);
}

void Resources::SetRoot(std::filesystem::path root) {
    RootPath() = std::move(root);
    // Cached documents are keyed by relative path, so without this the old root's documents would
    // be returned for the new one.
    ClearCache();
}

const std::filesystem::path& Resources::Root() { return RootPath(); }

Result<std::filesystem::path> Resources::Locate(std::string_view resourcePath, std::string_view extension) {
    const std::filesystem::path relative(std::string(resourcePath) + std::string(extension));
    if (resourcePath.empty() || relative.is_absolute())
        return Error{"resource path '" + std::string(resourcePath) +
                     "' must be relative to the resources folder"};
    // Compares whole path parts, so "a..b" is allowed, while "a/../b" is refused even though it
    // would end up inside the root.
    for (const auto& part : relative)
        if (part == "..")
            return Error{"resource path '" + std::string(resourcePath) + "' must not contain '..'"};
    return RootPath() / relative;
}

Result<std::string> Resources::ReadText(std::string_view resourcePath, std::string_view extension) {
    auto file = Locate(resourcePath, extension);
    if (!file) return Error{file.ErrorMessage()};
    std::error_code ec;
    if (const auto bytes = std::filesystem::file_size(*file, ec); !ec && bytes > MaxTemplateBytes)
        return Error{file->string() + ": larger than " + std::to_string(MaxTemplateBytes >> 20) +
                     " MiB; refused"};
    std::ifstream in(*file, std::ios::binary);
    if (!in) return Error{"missing resource " + file->string()};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Resources::TemplateExists(std::string_view templatePath) {
    auto file = Locate(templatePath, ".json");
    std::error_code ec;
    return file && std::filesystem::is_regular_file(*file, ec);
}

Result<GameObject*> Resources::Instantiate(std::string_view templatePath, GameObject* parent) {
    // Inside a build that is refused already, what its components still try is not logged:
    // the refusal that matters is logged once, by the build's own Instantiate.
    const bool quiet = BuildRefused();
    auto json = LoadTemplateJson(templatePath);
    if (!json) {
        if (!quiet)
            Console::Error("Template '" + std::string(templatePath) + "' refused: " + json.ErrorMessage());
        return Error{json.ErrorMessage()};
    }
    // The template path doubles as the root's default name: Prefabs/Door without a "name" member
    // becomes an object called Prefabs/Door.
    auto result = BuildRoot(**json, std::string(templatePath) + ".json", parent, templatePath);
    if (!result && !quiet)
        Console::Error("Template '" + std::string(templatePath) + "' refused: " + result.ErrorMessage());
    return result;
}

Result<GameObject*> Resources::InstantiateFromText(std::string_view text, std::string_view origin,
                                                   GameObject* parent) {
    auto json = ParseText(text, origin);
    if (!json) {
        Console::Error("Template refused: " + json.ErrorMessage());
        return Error{json.ErrorMessage()};
    }
    auto result = BuildRoot(**json, std::string(origin), parent, origin);
    if (!result) Console::Error("Template refused: " + result.ErrorMessage());
    return result;
}

namespace {
// Builds the objects in turn. Each wakes before the next is created, so its waking code cannot
// count on later ones, and its references resolve from its own root. If one fails, those built
// before it are destroyed. An empty array is a valid scene with no roots.
Result<std::vector<GameObject*>> BuildScene(const Json& doc, const std::string& origin) {
    if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array())
        return Error{origin + " at /: a scene needs an \"objects\" array"};
    // One build for the whole scene: its objects share the object cap.
    BuildScope scene;
    std::vector<GameObject*> roots;
    const Json& objects = doc["objects"];
    for (size_t i = 0; i < objects.size(); ++i) {
        auto r = BuildRoot(objects[i], origin + " object " + std::to_string(i), nullptr, "GameObject");
        if (!r) {
            for (GameObject* g : roots) Destroy(g);
            const std::string& refusal = CurrentBuild().refusal;
            // A refusal set while an earlier object woke makes the next BuildRoot fail with only a
            // general message, so the stored cause is reported instead.
            return Error{refusal.empty() ? r.ErrorMessage() : origin + ": " + refusal};
        }
        roots.push_back(*r);
    }
    if (!CurrentBuild().refusal.empty()) {
        for (GameObject* g : roots) Destroy(g);
        return Error{origin + ": " + CurrentBuild().refusal};
    }
    return roots;
}
}  // namespace

Result<std::vector<GameObject*>> Resources::LoadScene(std::string_view scenePath) {
    auto json = LoadTemplateJson(scenePath);
    auto scene = json ? BuildScene(**json, std::string(scenePath) + ".json")
                      : Result<std::vector<GameObject*>>(Error{json.ErrorMessage()});
    if (!scene) Console::Error("Scene '" + std::string(scenePath) + "' refused: " + scene.ErrorMessage());
    return scene;
}

Result<std::vector<GameObject*>> Resources::LoadSceneFromText(std::string_view text,
                                                              std::string_view origin) {
    auto json = ParseText(text, origin);
    auto scene = json ? BuildScene(**json, std::string(origin))
                      : Result<std::vector<GameObject*>>(Error{json.ErrorMessage()});
    if (!scene) Console::Error("Scene refused: " + scene.ErrorMessage());
    return scene;
}

// Reads fields into an existing component; no object is created, and the Builder is made only for
// its ResolveScope. References start from the component's own object. Errors are returned but not
// logged here.
Result<bool> Resources::ApplyFields(Component& component, std::string_view text, std::string_view origin) {
    auto json = ParseText(text, origin);
    if (!json) return Error{json.ErrorMessage()};
    JsonVisitor v{std::string(origin)};
    v._scopes.push_back({&component.GetGameObject(), {}, {}});
    v.Push(**json, "");
    if (!(*json)->is_object())
        v.Fail("expected an object of fields");
    else
        component.Fields(v);
    if (!v.Failed()) {
        Builder b(v);
        b.ResolveScope();
    }
    v.Pop();
    if (v.Failed()) return Error{v.ErrorText()};
    return true;
}

void Resources::ClearCache() { Cache().clear(); }

bool Resources::Building() { return CurrentBuild().nesting > 0; }

// Building() is tested first because the refusal text of a finished build stays until the next one
// starts.
bool Resources::BuildRefused() { return Building() && !CurrentBuild().refusal.empty(); }

void Resources::RefuseBuild(std::string problem) {
    BuildState& b = CurrentBuild();
    if (b.nesting == 0) {
        Console::Error(problem);
        return;
    }
    // Keeps the first cause, so that follow-on refusals do not hide it.
    if (b.refusal.empty()) b.refusal = std::move(problem);
}

// Reserves all or nothing. With 49,990 already counted, 10 more fit exactly and 20 are refused.
// Outside a build the count is held against the cap alone and nothing is recorded.
bool Resources::ReserveObjects(size_t count, std::string_view what) {
    BuildState& b = CurrentBuild();
    const size_t already = b.nesting > 0 ? b.objects : 0;
    // The first test keeps the sum from wrapping around when count is near the top of size_t.
    if (count <= MaxObjectsPerBuild && already + count <= MaxObjectsPerBuild) {
        if (b.nesting > 0) b.objects += count;
        return true;
    }
    RefuseBuild(std::string(what) + " would build " + std::to_string(count) + " objects: the template " +
                TooManyObjects());
    return false;
}

}  // namespace Platform
