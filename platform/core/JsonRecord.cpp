/*
 * Turns values into compact JSON and back by letting a visit callback walk the value with a
 * FieldVisitor. Writing appends to one string as the walk goes; arrays and objects have begin
 * calls but no end calls, so a stack of open containers and a stack of entered members and
 * elements decide when brackets close. Reading first parses the whole text into a DOM, then lets
 * the callback read from it through a JsonVisitor.
 */
#include "platform/core/JsonRecord.h"

#include <charconv>
#include <cmath>

#include "platform/core/detail/JsonDocument.h"
#include "platform/core/detail/JsonReadVisitor.h"

namespace Platform {

namespace {

// Streams JSON text as the visitor walks a value.
class JsonWriteVisitor final : public FieldVisitor {
public:
    std::string Take() { return std::move(_out); }

    bool Writing() const override { return true; }
    bool EnterMember(std::string_view name) override {
        Separate();
        _out += JsonQuote(name);
        _out += ':';
        // Remembers how many containers are open now; Leave() closes those the member's value
        // opened beyond that.
        _frames.push_back({_containers.size(), false});
        return true;
    }
    size_t BeginArray(size_t writeCount) override {
        MarkValue();
        _out += '[';
        _containers.push_back({'[', 0});
        return writeCount;
    }
    void EnterElement(size_t) override {
        Separate();
        _frames.push_back({_containers.size(), false});
    }
    void BeginObject() override {
        MarkValue();
        _out += '{';
        _containers.push_back({'{', 0});
    }
    // For {"a":[1]} the member's frame has depth 1 and the element's depth 2: leaving the element
    // closes nothing, leaving the member writes ']' and Finish() writes '}'. A member whose visit
    // wrote no value gets null, since a name and colon alone would not be valid JSON.
    void Leave() override {
        if (_frames.empty()) return;
        const Frame f = _frames.back();
        _frames.pop_back();
        CloseContainersDownTo(f.containerDepth);
        if (!f.valueWritten) _out += "null";
    }
    bool IsString() const override { return false; }
    bool IsNumber() const override { return false; }
    bool IsArray() const override { return false; }
    bool IsObject() const override { return false; }
    bool IsNull() const override { return false; }
    void Value(bool& v) override {
        MarkValue();
        _out += v ? "true" : "false";
    }
    void Value(int& v) override {
        MarkValue();
        _out += std::to_string(v);
    }
    void Value(int64_t& v) override {
        MarkValue();
        _out += std::to_string(v);
    }
    void Value(float& v) override { WriteFloating(v); }
    void Value(double& v) override { WriteFloating(v); }
    void Value(std::string& v) override {
        MarkValue();
        _out += JsonQuote(v);
    }
    void Null() override {
        MarkValue();
        _out += "null";
    }
    std::vector<std::string> MemberNames() const override { return {}; }
    void Fail(std::string_view) override {}
    // The callback is dropped without being run, while AfterReferencesResolved runs its own at
    // once, as writing has nothing to wait for.
    void ResolveLater(std::string, std::function<bool(GameObject*)>) override {}
    void AfterReferencesResolved(std::function<void()> fn) override { fn(); }

    // WriteJson enters no member for the top value, so no Leave() closes its container; this must
    // run before Take().
    void Finish() { CloseContainersDownTo(0); }

private:
    struct Frame {
        size_t containerDepth;
        bool valueWritten;
    };
    struct Container {
        char open;
        size_t count;
    };

    void Separate() {
        if (_containers.empty()) return;
        if (_containers.back().count++ > 0) _out += ',';
    }
    void MarkValue() {
        if (!_frames.empty()) _frames.back().valueWritten = true;
    }
    void CloseContainersDownTo(size_t depth) {
        while (_containers.size() > depth) {
            _out += _containers.back().open == '{' ? '}' : ']';
            _containers.pop_back();
        }
    }
    // F stays float for a float, so to_chars finds the shortest text for that type: 0.1f becomes
    // "0.1", where the same value widened to double would need many more digits.
    template <class F>
    void WriteFloating(F v) {
        MarkValue();
        if (!std::isfinite(v)) {  // JSON has no NaN/Infinity; a record stays readable
            _out += "0";
            return;
        }
        char buf[64];
        const auto result = std::to_chars(buf, buf + sizeof buf, v);
        std::string_view text(buf, static_cast<size_t>(result.ptr - buf));
        _out += text;
        // 37 comes out as "37" and gets ".0"; "1e+20" has an exponent and is left alone.
        if (text.find_first_of(".eE") == std::string_view::npos) _out += ".0";
    }

    std::string _out;
    std::vector<Frame> _frames;
    std::vector<Container> _containers;
};

}  // namespace

std::string JsonQuote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char ch : text) {
        // As a signed char, a UTF-8 byte from 0x80 up would be negative and pass the `< 0x20` test
        // below; unsigned, it is copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

std::string detail::WriteJson(const std::function<void(FieldVisitor&)>& visit) {
    JsonWriteVisitor writer;
    visit(writer);
    writer.Finish();
    return writer.Take();
}

Result<bool> detail::ReadJson(std::string_view text, std::string_view origin,
                              const std::function<void(FieldVisitor&)>& visit) {
    auto doc = ParseJsonDocument(text, origin);
    // Malformed text returns before visit runs, so the target value is untouched in that case.
    if (!doc) return Error{doc.ErrorMessage()};
    JsonVisitor reader{std::string(origin)};
    reader.Push(*doc, "");
    visit(reader);
    reader.Pop();
    if (reader.Failed()) return Error{reader.ErrorText()};
    return true;
}

}  // namespace Platform
