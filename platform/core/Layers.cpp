/*
 * Keeps one process-wide table of layer names, which the Layers functions search, read and change
 * by index.
 */
#include "platform/core/Layers.h"

#include <array>

namespace Platform {

namespace {
std::array<std::string, Layers::Count>& Names() {
    static std::array<std::string, Layers::Count> names = [] {
        std::array<std::string, Layers::Count> n;
        n[0] = "Default";
        n[1] = "TransparentFX";
        n[2] = "Ignore Raycast";
        n[4] = "Water";
        n[5] = "UI";
        return n;
    }();
    return names;
}
}  // namespace

int Layers::NameToLayer(std::string_view name) {
    const auto& names = Names();
    // An empty name finds nothing, and of two layers with the same name the lower index wins.
    for (int i = 0; i < Count; ++i)
        if (!names[i].empty() && names[i] == name) return i;
    return -1;
}

const std::string& Layers::LayerToName(int layer) {
    // Returned by reference, so it has to outlive the call.
    static const std::string empty;
    return layer >= 0 && layer < Count ? Names()[layer] : empty;
}

void Layers::SetName(int layer, std::string name) {
    // An index out of range is ignored.
    if (layer >= 0 && layer < Count) Names()[layer] = std::move(name);
}

}  // namespace Platform
