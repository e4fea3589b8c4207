#pragma once
// The component types templates can name ("type": "DoorBehaviour").

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

#include "platform/core/GameObject.h"

namespace Platform {

/// Component types that templates can name. Each module registers its types once at start
/// (e.g. the launcher calls the modules' RegisterComponents()).
class ComponentRegistry {
public:
    using Factory = std::function<std::unique_ptr<Component>()>;
    template <class T>
    static void Register(std::string name) {
        Add(std::move(name), typeid(T), [] { return std::make_unique<T>(); });
    }
    static void Add(std::string name, std::type_index type, Factory factory);
    /// The C++ type registered under a name; null when unknown.
    static const std::type_index* TypeOf(std::string_view name);
    static bool Has(std::string_view name);
    /// Null when the name is not registered.
    static std::unique_ptr<Component> Create(std::string_view name);
};

}  // namespace Platform
