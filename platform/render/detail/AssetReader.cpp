/*
 * Parses a JSON text into a tree and lets a caller-supplied function pull fields out of it through
 * a visitor. The visitor walks the tree with a stack of frames, each a node plus its path;
 * entering a member or element pushes a frame and Leave pops it. Reads act on the top frame and
 * leave the target unchanged when the type does not fit. Problems do not stop the walk: the first
 * is kept and turned into the returned error once the function is done.
 */
#include "platform/render/detail/AssetReader.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace Platform::detail {

namespace {

using Json = nlohmann::json;

class JsonAssetVisitor final : public FieldVisitor {
public:
    // Frames point into `root` without copying, so it must outlive the visitor. The root's empty
    // path marks the top level.
    explicit JsonAssetVisitor(const Json& root) { _stack.push_back({&root, ""}); }

    // False pushes nothing, so Leave belongs only after a true result; otherwise it would drop the
    // enclosing frame.
    bool EnterMember(std::string_view name) override {
        const Json& c = Current();
        if (!c.is_object()) return false;
        auto it = c.find(std::string(name));
        if (it == c.end()) return false;
        _stack.push_back({&*it, Path() + "." + std::string(name)});
        return true;
    }
    size_t BeginArray() override {
        if (!Current().is_array()) {
            Fail("expected an array");
            return 0;
        }
        return Current().size();
    }
    void EnterElement(size_t index) override {
        _stack.push_back({&Current().at(index), Path() + "[" + std::to_string(index) + "]"});
    }
    void Leave() override {
        // The root frame stays, so Current and Path have a frame to read even after a surplus
        // Leave.
        if (_stack.size() > 1) _stack.pop_back();
    }
    bool IsString() const override { return Current().is_string(); }
    bool IsNumber() const override { return Current().is_number(); }
    bool IsArray() const override { return Current().is_array(); }
    bool IsObject() const override { return Current().is_object(); }
    void Read(bool& value) override {
        if (Current().is_boolean()) value = Current().get<bool>();
        else Fail("expected true or false");
    }
    void Read(int& value) override {
        // A value such as 3.0 is stored as floating point and refused here; only 3 passes.
        if (Current().is_number_integer()) value = Current().get<int>();
        else Fail("expected a whole number");
    }
    void Read(int64_t& value) override {
        if (Current().is_number_integer()) value = Current().get<int64_t>();
        else Fail("expected a whole number");
    }
    void Read(float& value) override {
        if (Current().is_number()) value = Current().get<float>();
        else Fail("expected a number");
    }
    void Read(double& value) override {
        if (Current().is_number()) value = Current().get<double>();
        else Fail("expected a number");
    }
    void Read(std::string& value) override {
        if (Current().is_string()) value = Current().get<std::string>();
        else Fail("expected a string");
    }
    std::vector<std::string> MemberNames() const override {
        std::vector<std::string> names;
        if (Current().is_object())
            for (auto it = Current().begin(); it != Current().end(); ++it) names.push_back(it.key());
        return names;
    }
    void Fail(std::string_view problem) override {
        // Paths start with a dot because the root is an object, so substr(1) turns ".color[0]"
        // into "color[0]".
        if (_error.empty()) _error = (Path().empty() ? std::string("root") : Path().substr(1)) + ": " + std::string(problem);
    }
    void ResolveLater(std::string, std::function<bool(GameObject*)>) override {
        Fail("an asset file cannot refer to scene objects");
    }

    const std::string& ErrorText() const { return _error; }

private:
    struct Frame {
        const Json* node;
        std::string path;
    };
    const Json& Current() const { return *_stack.back().node; }
    const std::string& Path() const { return _stack.back().path; }

    std::vector<Frame> _stack;
    std::string _error;
};

}  // namespace

Result<bool> ReadAssetFields(std::string_view text, std::string_view origin, const std::function<void(FieldVisitor&)>& read) {
    Json root;
    try {
        // The last two arguments make errors throw and let the text contain comments.
        root = Json::parse(text.begin(), text.end(), nullptr, true, true);
    } catch (const Json::parse_error& e) {
        return Error{std::string(origin) + ": not valid JSON (" + e.what() + ")"};
    }
    if (!root.is_object()) return Error{std::string(origin) + ": expected an object of fields"};
    JsonAssetVisitor v(root);
    read(v);
    if (!v.ErrorText().empty()) return Error{std::string(origin) + ": " + v.ErrorText()};
    return true;
}

}  // namespace Platform::detail
