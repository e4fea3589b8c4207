/*
 * Keeps one process-wide table from a name to a factory and a C++ type. Add fills it, and the
 * lookups give null or false for a name it does not hold.
 */
#include "platform/core/ComponentRegistry.h"

#include <map>

namespace Platform {

namespace {
struct Registry {
    struct Entry {
        ComponentRegistry::Factory factory;
        std::type_index type;
    };
    // The transparent std::less<> lets find() take a string_view without building a std::string.
    std::map<std::string, Entry, std::less<>> factories;
};
Registry& TheRegistry() {
    static Registry r;
    return r;
}
}  // namespace

void ComponentRegistry::Add(std::string name, std::type_index type, Factory factory) {
    // Registering a name again replaces its factory and type; the last call wins.
    TheRegistry().factories.insert_or_assign(std::move(name), Registry::Entry{std::move(factory), type});
}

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

}  // namespace Platform
