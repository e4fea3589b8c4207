#pragma once
// Named layers (0..31) for physics filtering and rendering masks.

#include <string>
#include <string_view>

namespace Platform {

class Layers {
public:
    static constexpr int Count = 32;
    /// -1 when no layer has that name.
    static int NameToLayer(std::string_view name);
    /// Empty for an unnamed layer.
    static const std::string& LayerToName(int layer);
    /// Names a layer (the game names its own layers at start: "Ground", "Ragdoll", ...).
    static void SetName(int layer, std::string name);
};

}  // namespace Platform
