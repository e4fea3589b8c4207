#pragma once
// Draws a frame's data with OpenGL 3.3 core or OpenGL ES 3.0 into the current context:
// sky, instanced mesh batches, blended world quads and UI, screen-space UI on top. Meshes
// and textures are uploaded on first use and re-uploaded when their version changes; a
// destroyed mesh's copy is freed in the next frame, others not drawn for a while are let
// go. Internal to the renderer; SdlWindow makes the context current before Init and keeps
// it until this is destroyed.

#include <epoxy/gl.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/render/RenderService.h"
#include "platform/render/detail/FrameData.h"

namespace Platform {

class Mesh;
class Texture;
struct UiDrawCommand;
struct UiDrawGroup;

class GlRenderer {
public:
    using FrameData = RenderService::FrameData;

    GlRenderer() = default;
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    /// Builds the shaders and buffers; false with the reason in `error`.
    bool Init(std::string& error);
    void Draw(const FrameData& frame, RenderStats& stats);
    /// The drawn frame (width × height pixels) as RGBA, bottom row first; waits for the GPU.
    bool ReadPixels(int width, int height, CapturedFrame& out);
    /// Call after each swap: lets the CPU run at most one frame ahead of the GPU.
    void PaceFrames();
    /// GL version and renderer.
    std::string Description() const;

    struct Program {
        GLuint id = 0;
        std::unordered_map<std::string, GLint> uniforms;
        GLint U(const char* name);
    };

private:
    struct GpuMesh {
        GLuint vao = 0, vbo = 0, ibo = 0;
        uint32_t version = 0;
        GLsizei indexCount = 0;
        uint64_t lastUsed = 0;
    };
    struct GpuTexture {
        GLuint id = 0;
        uint32_t version = 0;
        uint64_t lastUsed = 0;
    };
    GpuMesh* UseMesh(const Mesh& mesh);
    GLuint UseTexture(const Texture& texture);
    static void FreeMesh(GpuMesh& mesh);
    /// Frees the GPU copies of destroyed meshes, and now and then those not drawn for a while.
    void Evict();
    void DrawSky(const FrameData::CameraPass& pass);
    void DrawBatch(const FrameData::Batch& batch, RenderStats& stats);
    void SetMeshPassUniforms(const FrameData& frame, const FrameData::CameraPass& pass);
    void DrawUiGroup(const UiDrawGroup& group, const Mat4& viewProjection, bool depthTest,
                     RenderStats& stats);
    void DrawWorldQuads(const FrameData& frame, const FrameData::QuadRange& range, const Mat4& viewProjection,
                        RenderStats& stats);
    void ApplyUiCommandState(const UiDrawCommand& cmd);

    bool _live = false;  // a context was current at Init: there is something to delete
    Program _mesh, _sky, _ui;
    GLuint _instanceBuffer = 0;
    GLsizeiptr _instanceCapacity = 0;
    GLuint _skyVao = 0, _skyVbo = 0;
    GLuint _uiVao = 0, _uiVbo = 0, _uiIbo = 0;
    GLuint _worldVao = 0, _worldVbo = 0, _worldIbo = 0;
    std::unordered_map<uint64_t, GpuMesh> _meshes;
    std::unordered_map<uint64_t, GpuTexture> _textures;
    std::vector<uint64_t> _releasedMeshes;  // scratch of Evict
    uint64_t _frame = 0;
    // Signalled when the GPU has finished the last presented frame.
    GLsync _frameDone = nullptr;
    bool _frameWaitFailed = false;
};

}  // namespace Platform
