#pragma once
// What one frame draws, built on the CPU from the scene and handed to the GL backend.
// Raw pointers are valid for the frame only (the scene holds the objects until its end).

#include <memory>
#include <vector>

#include "platform/render/Camera.h"
#include "platform/render/RenderService.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/UiSystem.h"

namespace Platform {

class Mesh;
class Material;
class Texture;

struct RenderService::FrameData {
    /// Per-instance data of mesh draws: the model matrix and the normal matrix (3 columns
    /// padded to vec4).
    struct Instance {
        float model[16];
        float normal[12];
    };
    struct Batch {
        const Mesh* mesh;
        const Material* material;
        uint32_t firstInstance, instanceCount;
    };
    /// Blended geometry in world space (sprites, world text) drawn with the UI shader.
    struct QuadRange {
        std::shared_ptr<Texture> texture;
        uint32_t firstIndex, indexCount;
        bool additive = false;
    };
    struct Transparent {
        enum class Kind { Mesh, Quads, UiGroup } kind;
        int sortingOrder;
        float distance;
        Batch batch;  // Kind::Mesh
        int index;    // QuadRange index (Quads) or ui group index (UiGroup)
    };
    struct CameraPass {
        Mat4 view{1.0f}, projection{1.0f}, viewProjection{1.0f};
        Vec3 position{0.0f};
        CameraClearFlags clear = CameraClearFlags::Skybox;
        Color background{0.0f};
        const Material* sky = nullptr;
        std::vector<Batch> opaque;
        std::vector<Transparent> transparent;
    };

    std::vector<Instance> instances;
    std::vector<CameraPass> cameras;
    std::vector<UiVertex> worldVertices;
    std::vector<uint32_t> worldIndices;
    std::vector<QuadRange> worldQuads;
    std::vector<UiDrawGroup> ui;  // screen-space groups first, in drawing order

    /// Working lists kept between frames so building a frame does not allocate.
    struct Prepared {
        const Mesh* mesh;
        const Material* material;
        Mat4 world;
        Vec3 center;
        float radius;
        int layer;
        int sortingOrder;
        bool uniformScale;
    };
    std::vector<Prepared> prepared;
    std::vector<std::pair<uint64_t, uint32_t>> sortKeys;
    /// A sprite's or world text's quads, which every camera that sees its layer draws.
    struct WorldItem {
        int quad;  // QuadRange index
        int layer;
        int sortingOrder;
        Vec3 center;
    };
    std::vector<WorldItem> worldItems;
    UiMeshBuilder quadBuilder;

    Vec3 lightDirection{0.0f, -1.0f, 0.0f};
    Vec3 lightColor{0.0f};
    Vec3 ambient{0.5f};
    bool fog = false;
    Color fogColor{0.5f};
    float fogStart = 0.0f, fogEnd = 300.0f;
    int width = 1, height = 1;
};

}  // namespace Platform
