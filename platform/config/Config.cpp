#include "platform/config/Config.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/core/Console.h"
#include "platform/core/Template.h"

namespace Platform {

namespace {
using Json = nlohmann::json;

Json& Root() {
    static Json root = Json::object();
    return root;
}

void DeepMerge(Json& base, const Json& over) {
    for (auto it = over.begin(); it != over.end(); ++it) {
        if (it->is_object() && base.contains(it.key()) && base[it.key()].is_object())
            DeepMerge(base[it.key()], *it);
        else
            base[it.key()] = *it;
    }
}

Result<Json> ParseObject(std::string_view text, std::string_view origin) {
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, false, true);
    if (parsed.is_discarded()) return Error{std::string(origin) + ": not valid JSON"};
    if (!parsed.is_object()) return Error{std::string(origin) + ": the configuration must be a JSON object"};
    return parsed;
}

const Json* Lookup(std::string_view path) {
    const Json* node = &Root();
    while (!path.empty()) {
        const size_t dot = path.find('.');
        const std::string key(path.substr(0, dot));
        if (!node->is_object()) return nullptr;
        const auto it = node->find(key);
        if (it == node->end()) return nullptr;
        node = &*it;
        path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    }
    return node;
}

void WrongType(std::string_view path, const char* expected) {
    Console::Warning("Config: '" + std::string(path) + "' should be " + expected + "; using its default.");
}
}  // namespace

Result<bool> Config::LoadFromText(std::string_view baseJson, std::string_view overrideJson) {
    auto base = ParseObject(baseJson, "configuration");
    if (!base) return Error{base.ErrorMessage()};
    if (!overrideJson.empty()) {
        auto over = ParseObject(overrideJson, "user configuration");
        if (!over) return Error{over.ErrorMessage()};
        DeepMerge(*base, *over);
    }
    Root() = std::move(*base);
    return true;
}

Result<bool> Config::Load(const std::filesystem::path& userFile) {
    auto text = Resources::ReadText("config/game", ".json");
    if (!text) {
        Console::Error("Config: " + text.ErrorMessage());
        return Error{text.ErrorMessage()};
    }
    auto base = ParseObject(*text, (Resources::Root() / "config/game.json").string());
    if (!base) {
        Console::Error("Config: " + base.ErrorMessage());
        return Error{base.ErrorMessage()};
    }
    if (!userFile.empty()) {
        std::ifstream in(userFile, std::ios::binary);
        std::stringstream buffer;
        if (in) buffer << in.rdbuf();
        if (!in) {
            const std::string message = userFile.string() + ": cannot be read";
            Console::Error("Config: " + message);
            return Error{message};
        }
        auto over = ParseObject(buffer.str(), userFile.string());
        if (!over) {
            Console::Error("Config: " + over.ErrorMessage());
            return Error{over.ErrorMessage()};
        }
        DeepMerge(*base, *over);
    }
    Root() = std::move(*base);
    return true;
}

Result<bool> Config::Merge(std::string_view overrideJson) {
    if (overrideJson.empty()) return true;
    auto over = ParseObject(overrideJson, "user configuration");
    if (!over) return Error{over.ErrorMessage()};
    DeepMerge(Root(), *over);
    return true;
}

void Config::Reset() { Root() = Json::object(); }

bool Config::Has(std::string_view path) { return Lookup(path) != nullptr; }

std::string Config::GetString(std::string_view path, std::string_view fallback) {
    const Json* v = Lookup(path);
    if (!v || v->is_null()) return std::string(fallback);
    if (!v->is_string()) {
        WrongType(path, "a text");
        return std::string(fallback);
    }
    return v->get<std::string>();
}

int64_t Config::GetInt(std::string_view path, int64_t fallback) {
    const Json* v = Lookup(path);
    if (!v || v->is_null()) return fallback;
    if (!v->is_number_integer()) {
        WrongType(path, "a whole number");
        return fallback;
    }
    return v->get<int64_t>();
}

double Config::GetDouble(std::string_view path, double fallback) {
    const Json* v = Lookup(path);
    if (!v || v->is_null()) return fallback;
    if (!v->is_number()) {
        WrongType(path, "a number");
        return fallback;
    }
    return v->get<double>();
}

bool Config::GetBool(std::string_view path, bool fallback) {
    const Json* v = Lookup(path);
    if (!v || v->is_null()) return fallback;
    if (!v->is_boolean()) {
        WrongType(path, "true or false");
        return fallback;
    }
    return v->get<bool>();
}

std::filesystem::path Config::ResolvePath(std::string_view configured, const std::filesystem::path& base) {
    if (configured.empty()) return {};
    if (configured == "~" || configured.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        std::filesystem::path root = home && *home ? home : "/";
        return configured.size() > 2 ? root / std::filesystem::path(configured.substr(2)) : root;
    }
    std::filesystem::path p(configured);
    return p.is_absolute() ? p : base / p;
}

}  // namespace Platform
