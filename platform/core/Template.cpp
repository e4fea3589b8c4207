/*
 * Turns JSON templates and scenes into trees of game objects. Resources finds and parses the text,
 * and BuildRoot walks it with a JsonVisitor and a Builder, which creates the objects, makes
 * components by name through ComponentRegistry and reads their fields with the VisitField
 * overloads. References are gathered per template scope and resolved once that scope's objects
 * exist; only then is the root activated. The first failure stops the build, and the partly built
 * tree is destroyed. The registry, the resources root and the cache of parsed files are shared by
 * the whole program, and a component type must be registered before a template that names it is
 * built.
 */
#include "platform/core/Template.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <typeindex>
#include <unordered_map>

#include <nlohmann/json.hpp>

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

// Counts templates included in one another, not children. The outermost document is depth 0, so 16
// nested includes pass and the 17th is refused, which is also how a template that includes itself
// comes to an end.
constexpr int kMaxTemplateDepth = 16;

struct Registry {
    struct Entry {
        ComponentRegistry::Factory factory;
        std::type_index type;
    };
    std::map<std::string, Entry, std::less<>> factories;
};
// Built on first use, so components can register during static initialisation, whatever the order
// of the source files.
Registry& TheRegistry() {
    static Registry r;
    return r;
}

// The resources folder a program finds by itself: the one installed beside it (bin/ and
// share/ under one prefix, wherever that prefix was moved), else the source tree's.
std::filesystem::path DefaultRoot() {
#ifdef BRAWN_RESOURCES_FROM_EXECUTABLE
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // If the program is in /opt/app/bin and the setting is ../share/app, this gives
        // /opt/app/share/app. When the link can't be read or the folder doesn't exist, the choices
        // below apply.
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

// Parsed files by template path, without the extension. A build holds its own shared pointer to
// the document, so clearing the cache in the middle of a build leaves that document alive.
std::map<std::string, std::shared_ptr<const Json>, std::less<>>& Cache() {
    static std::map<std::string, std::shared_ptr<const Json>, std::less<>> cache;
    return cache;
}

Result<std::shared_ptr<const Json>> ParseText(std::string_view text, std::string_view origin) {
    try {
        // The last two arguments make the parser throw on bad input and skip comments, so
        // templates may contain comments.
        return std::make_shared<const Json>(Json::parse(text.begin(), text.end(), nullptr, true, true));
    } catch (const Json::parse_error& e) {
        return Error{std::string(origin) + ": not valid JSON (" + e.what() + ")"};
    }
}

Result<std::shared_ptr<const Json>> LoadTemplateJson(std::string_view templatePath) {
    if (const auto it = Cache().find(templatePath); it != Cache().end()) return it->second;
    auto text = Resources::ReadText(templatePath, ".json");
    if (!text) return Error{text.ErrorMessage()};
    auto parsed = ParseText(*text, std::string(templatePath) + ".json");
    // Only a good parse is kept. A missing or broken file is read again at the next request, while
    // a loaded one isn't read again until the cache is cleared.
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
    // Only a view: the caller's text must outlive the builder.
    std::string_view _rootName;
    GameObject* _buildRoot = nullptr;
    bool _rootActive = true;
};

// The build root must stay inactive during the build, so its wish is kept in _rootActive for
// BuildRoot to apply. When a node includes a template, this runs for the template and then for the
// node, so a node that says true wins over a template that says false.
void Builder::ReadActive(GameObject& go) {
    bool active = &go == _buildRoot ? _rootActive : go.ActiveSelf();
    _v.Field("active", active);
    if (&go == _buildRoot)
        _rootActive = active;
    else
        go.SetActive(active);
}

// Each value starts from what the object already has. This matters for an included template, whose
// root comes through here again with the members of the including node.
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
        // A single number scales all axes alike: 2 becomes (2, 2, 2).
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

// Components are created and attached in the order of the array, each before its fields are read.
// The loop stops at the first failure, but each entered member or element is still left, so the
// visitor's position stays right for the callers.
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
            // The Failed checks keep one fault from raising further messages about the same
            // component.
            if (type.empty() && !_v.Failed()) _v.Fail("component without \"type\"");
            std::unique_ptr<Component> component = _v.Failed() ? nullptr : ComponentRegistry::Create(type);
            if (!component && !_v.Failed()) _v.Fail("unknown component type '" + type + "'");
            if (component) {
                Component* c = go.AddComponent(std::move(component));
                bool enabled = true;
                _v.Field("enabled", enabled);
                c->SetEnabled(enabled);
                c->Fields(_v);
                if (!_v.Failed()) _v.WarnUnread(cj, {"type", "enabled"}, "component '" + type + "'");
            }
        }
        _v.Leave();
    }
    _v.Leave();
    (void)node;
}

// Children keep their parent's depth, since only included templates count towards the limit.
void Builder::BuildChildren(const Json& node, GameObject& go, int depth) {
    if (!_v.EnterMember("children")) return;
    const size_t n = _v.BeginArray(0);
    for (size_t i = 0; i < n && !_v.Failed(); ++i) {
        _v.EnterElement(i);
        BuildNode(_v.Current(), &go, depth);
        _v.Leave();
    }
    _v.Leave();
    (void)node;
}

// Reads fields into components that the template's root already has. The match is on the exact
// type, so a derived component doesn't answer to its base's name, and with two of the same type
// the first is taken. A name that isn't registered fails the same way as a component that isn't
// there.
void Builder::ApplyOverrides(const Json& node, GameObject& go) {
    if (!_v.EnterMember("overrides")) return;
    if (!_v.IsObject()) {
        _v.Fail("\"overrides\" must map component types to fields");
    } else {
        for (const std::string& type : _v.MemberNames()) {
            if (_v.Failed()) break;
            _v.EnterMember(type);
            Component* target = nullptr;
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

// The visitor must already stand on the node. On failure this can return null or a partly built
// object, so callers have to ask the visitor whether the build failed; BuildRoot uses the object
// to destroy what was made.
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
        // References inside the included template are resolved from its own root, before the
        // including node is applied. The scope is popped on failure too, so the outer one is on
        // top again for the members read below.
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
        ApplyObjectFields(node, *go);
        ReadActive(*go);
        ApplyOverrides(node, *go);
        AddComponents(node, *go);
        BuildChildren(node, *go, depth);
        _v.WarnUnread(node, {"template", "overrides", "active", "components", "children"}, "object");
        return go;
    }
    // The build's first object is named after rootName until its "name" member is read. A template
    // loaded as ui/button without a name therefore gives an object called ui/button.
    go = GameObject::Create(_buildRoot ? "GameObject" : std::string(_rootName), parent);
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

// An empty path or "." means the scope's root; other paths are searched from the root's transform.
// Stops at the first reference that has no target or whose target lacks the wanted component, and
// then the waiting callbacks don't run.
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
    // Swapped out first, so a callback that adds another one doesn't change the list being walked.
    // They run after all references of this scope are set.
    after.swap(scope.after);
    for (auto& fn : after) fn();
    return true;
}

void ThrowAway(GameObject* root) {
    if (!root) return;
    Destroy(root);
}

// Builds one tree with a visitor and scope of its own, so a reference can't reach an object of
// another build. The document must stay alive throughout, as the visitor and the builder work on
// it directly. After a failure the root is destroyed without having been activated.
Result<GameObject*> BuildRoot(const Json& root, std::string origin, GameObject* parent,
                              std::string_view name) {
    JsonVisitor v(std::move(origin));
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
    // Everything is in place: wake the components, parents first.
    go->SetActive(b.RootActive());
    return go;
}

}  // namespace

// --- Field readers -----------------------------------------------------------------------------

namespace {
// When reading, takes from minCount to N numbers, and elements that aren't given keep the value
// already in out. Vec3 asks for exactly 3, while Vec4 accepts 3 or 4.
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
    if (static_cast<int>(n) < minCount || static_cast<int>(n) > N) {
        v.Fail("expected " + std::to_string(N) + " numbers, got " + std::to_string(n));
        return;
    }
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
        // Hex digits can't give a negative channel, so getting this value back means that the text
        // wasn't a colour.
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
// Rotations are stored as three Euler angles. The quaternion is replaced only when reading, so
// writing doesn't disturb it with a round trip through angles.
void VisitField(FieldVisitor& v, Quat& x) {
    Vec3 euler = EulerFromQuat(x);
    ReadFloats<3>(v, euler, 3);
    if (!v.Writing()) x = QuatFromEuler(euler);
}
// Only the path is read; the template isn't looked up until Instantiate, so a wrong path shows up
// there.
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

// A string must equal one of the names exactly, including case; otherwise the value stays as it
// was and the message lists the known names. A number is taken without a look at the names.
bool detail::ReadEnumValue(FieldVisitor& v, int& value, std::span<const EnumName> names) {
    if (v.IsString()) {
        std::string name;
        v.Value(name);
        for (const auto& n : names)
            if (name == n.name) {
                value = n.value;
                return true;
            }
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

// --- Registry, TemplateRef, Resources -----------------------------------------------------------

void ComponentRegistry::Add(std::string name, std::type_index type, Factory factory) {
    // Registering a name again replaces the earlier entry.
    TheRegistry().factories.insert_or_assign(std::move(name), Registry::Entry{std::move(factory), type});
}

// Points into the map's own entry, which stays in place when other types are added. Null for an
// unknown name.
const std::type_index* ComponentRegistry::TypeOf(std::string_view name) {
    const auto it = TheRegistry().factories.find(name);
    return it == TheRegistry().factories.end() ? nullptr : &it->second.type;
}

bool ComponentRegistry::Has(std::string_view name) {
    return TheRegistry().factories.find(name) != TheRegistry().factories.end();
}

std::unique_ptr<Component> ComponentRegistry::Create(std::string_view name) {
    const auto it = TheRegistry().factories.find(name);
    return it == TheRegistry().factories.end() ? nullptr : it->second.factory();
}

// The reason for a null result is already in the console, logged by Resources::Instantiate.
GameObject* TemplateRef::Instantiate(GameObject* parent) const {
    auto result = Resources::Instantiate(path, parent);
    return result ? *result : nullptr;
}

// The cache is keyed by paths relative to the root, so its entries would otherwise still answer
// with files from the old folder.
void Resources::SetRoot(std::filesystem::path root) {
    RootPath() = std::move(root);
    ClearCache();
}

const std::filesystem::path& Resources::Root() { return RootPath(); }

// Joins the root, the path and the extension: ui/button with .json becomes ui/button.json under
// the root. Whole path parts are compared, so a name such as a..b is accepted while a ".." part is
// refused. It doesn't check that the file exists.
Result<std::filesystem::path> Resources::Locate(std::string_view resourcePath, std::string_view extension) {
    const std::filesystem::path relative(std::string(resourcePath) + std::string(extension));
    if (resourcePath.empty() || relative.is_absolute())
        return Error{"resource path '" + std::string(resourcePath) +
                     "' must be relative to the resources folder"};
    for (const auto& part : relative)
        if (part == "..")
            return Error{"resource path '" + std::string(resourcePath) + "' must not contain '..'"};
    return RootPath() / relative;
}

Result<std::string> Resources::ReadText(std::string_view resourcePath, std::string_view extension) {
    auto file = Locate(resourcePath, extension);
    if (!file) return Error{file.ErrorMessage()};
    std::ifstream in(*file, std::ios::binary);
    if (!in) return Error{"missing resource " + file->string()};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Tells only that the file is there; it may still fail to parse or build.
bool Resources::TemplateExists(std::string_view templatePath) {
    auto file = Locate(templatePath, ".json");
    std::error_code ec;
    return file && std::filesystem::is_regular_file(*file, ec);
}

Result<GameObject*> Resources::Instantiate(std::string_view templatePath, GameObject* parent) {
    auto json = LoadTemplateJson(templatePath);
    if (!json) {
        Console::Error("Template '" + std::string(templatePath) + "' refused: " + json.ErrorMessage());
        return Error{json.ErrorMessage()};
    }
    auto result = BuildRoot(**json, std::string(templatePath) + ".json", parent, templatePath);
    if (!result)
        Console::Error("Template '" + std::string(templatePath) + "' refused: " + result.ErrorMessage());
    return result;
}

// The text is parsed at each call and not cached. The origin serves both as the prefix of messages
// and as the root's default name.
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

// Gives all the objects or none: if one fails, the roots built before it are destroyed. Each
// object is a separate build that ends with its activation, so object 0 is already awake when
// object 1 is built, and references can't cross from one to the other.
Result<std::vector<GameObject*>> Resources::LoadScene(std::string_view scenePath) {
    auto json = LoadTemplateJson(scenePath);
    if (!json) {
        Console::Error("Scene '" + std::string(scenePath) + "' refused: " + json.ErrorMessage());
        return Error{json.ErrorMessage()};
    }
    const Json& doc = **json;
    const std::string origin = std::string(scenePath) + ".json";
    // The order matters: indexing a const JSON object with a missing key is undefined, so contains
    // is asked first.
    if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array()) {
        const std::string problem = origin + " at /: a scene needs an \"objects\" array";
        Console::Error("Scene '" + std::string(scenePath) + "' refused: " + problem);
        return Error{problem};
    }
    std::vector<GameObject*> roots;
    const Json& objects = doc["objects"];
    for (size_t i = 0; i < objects.size(); ++i) {
        auto r = BuildRoot(objects[i], origin + " object " + std::to_string(i), nullptr, "GameObject");
        if (!r) {
            for (GameObject* g : roots) Destroy(g);
            Console::Error("Scene '" + std::string(scenePath) + "' refused: " + r.ErrorMessage());
            return Error{r.ErrorMessage()};
        }
        roots.push_back(*r);
    }
    return roots;
}

// Reads fields into a component that already exists, with its own object as the scope's root, so
// "." refers to that object. Nothing is rolled back: fields set before a failure keep their new
// values. Errors are only returned, not logged.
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
        // This builder creates nothing; it is here only to resolve the references that the fields
        // left in the scope.
        Builder b(v);
        b.ResolveScope();
    }
    v.Pop();
    if (v.Failed()) return Error{v.ErrorText()};
    return true;
}

void Resources::ClearCache() { Cache().clear(); }

}  // namespace Platform
