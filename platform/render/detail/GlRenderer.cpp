// The OpenGL renderer. Shaders are written in the common subset of GLSL 3.30 and GLSL ES
// 3.00 and get the matching version line at run time.

#include "platform/render/detail/GlRenderer.h"

#include "platform/render/detail/MeshRelease.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "platform/core/Console.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/Texture.h"
#include "platform/render/detail/MeshRelease.h"
#include "platform/ui/UiSystem.h"

namespace Platform {

namespace {

// --- Shaders ----------------------------------------------------------------------------------

const char* const kMeshVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aModel0;
layout(location = 4) in vec4 aModel1;
layout(location = 5) in vec4 aModel2;
layout(location = 6) in vec4 aModel3;
layout(location = 7) in vec4 aNormal0;
layout(location = 8) in vec4 aNormal1;
layout(location = 9) in vec4 aNormal2;
uniform mat4 uViewProjection;
uniform mat4 uView;
uniform vec4 uUvTransform;
out vec3 vNormal;
out vec2 vUv;
out float vDepth;
void main() {
    mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
    vec4 world = model * vec4(aPosition, 1.0);
    gl_Position = uViewProjection * world;
    vNormal = mat3(aNormal0.xyz, aNormal1.xyz, aNormal2.xyz) * aNormal;
    vUv = aUv * uUvTransform.xy + uUvTransform.zw;
    vDepth = (uView * world).z;
}
)";

// uFog packs start, end and an on/off flag. With start 0 and end 300, a depth of 75 gives f = 225
// / 300 = 0.75, so three quarters of the shaded colour remains. The max() avoids dividing by zero
// when start equals end. uLightDirection is the way the light travels, hence the minus sign. Fog
// and light leave alpha alone.
const char* const kMeshFragment = R"(
in vec3 vNormal;
in vec2 vUv;
in float vDepth;
uniform sampler2D uTexture;
uniform vec4 uColor;
uniform float uLit;
uniform vec3 uLightDirection;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec3 uFogColor;
uniform vec3 uFog;
out vec4 fragColor;
void main() {
    vec4 color = texture(uTexture, vUv) * uColor;
    if (uLit > 0.5) {
        vec3 n = normalize(vNormal);
        float diffuse = max(dot(n, -uLightDirection), 0.0);
        color.rgb *= uAmbient + uLightColor * diffuse;
    }
    if (uFog.z > 0.5) {
        float f = clamp((uFog.y - vDepth) / max(uFog.y - uFog.x, 0.0001), 0.0, 1.0);
        color.rgb = mix(uFogColor, color.rgb, f);
    }
    fragColor = color;
}
)";

// Positions are already clip coordinates, so no matrix is applied. The triangle made in Init has
// corners (-1, -1), (3, -1) and (-1, 3); its long edge passes through (1, 1), so the whole screen
// lies inside and vNdc runs from -1 to 1 across it.
const char* const kSkyVertex = R"(
layout(location = 0) in vec2 aPosition;
out vec2 vNdc;
void main() {
    vNdc = aPosition;
    gl_Position = vec4(aPosition, 0.0, 1.0);
}
)";

// Takes each pixel back to the far plane, and the direction from the camera to that point picks
// the colour. The square root makes colours leave the horizon quickly: at y = 0.25 the mix is
// already half way to the top colour.
const char* const kSkyFragment = R"(
in vec2 vNdc;
uniform mat4 uInverseViewProjection;
uniform vec3 uCameraPosition;
uniform vec4 uTop;
uniform vec4 uHorizon;
uniform vec4 uBottom;
out vec4 fragColor;
void main() {
    vec4 farPoint = uInverseViewProjection * vec4(vNdc, 1.0, 1.0);
    vec3 direction = normalize(farPoint.xyz / farPoint.w - uCameraPosition);
    float y = direction.y;
    vec4 color = y >= 0.0 ? mix(uHorizon, uTop, sqrt(y)) : mix(uHorizon, uBottom, sqrt(-y));
    fragColor = vec4(color.rgb, 1.0);
}
)";

// Serves both UI groups and world quads, which share the UiVertex layout and differ only in the
// matrix they pass.
const char* const kUiVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProjection;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = uViewProjection * vec4(aPosition, 1.0);
}
)";

// The comparison includes equality, so a clip value of 0 still drops fully transparent pixels. A
// discarded pixel changes no stencil value either, so a shape drawn into the stencil follows its
// texture's alpha.
const char* const kUiFragment = R"(
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
uniform float uAlphaClip;
out vec4 fragColor;
void main() {
    vec4 color = texture(uTexture, vUv) * vColor;
    if (color.a <= uAlphaClip) discard;
    fragColor = color;
}
)";

// Returns 0 after logging when compilation fails; the caller owns the shader otherwise.
GLuint CompileStage(GLenum stage, const std::string& source, const char* name) {
    const GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof(log) - 1, nullptr, log);
        Console::Error(std::string("Renderer: the built-in ") + name + " shader did not compile: " + log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

bool BuildProgram(GlRenderer::Program& p, const std::string& header, const char* vs, const char* fs,
                  const char* name) {
    // Both stages are compiled before either is checked, so one run logs the errors of both.
    const GLuint v = CompileStage(GL_VERTEX_SHADER, header + vs, name);
    const GLuint f = CompileStage(GL_FRAGMENT_SHADER, header + fs, name);
    if (!v || !f) {
        if (v) glDeleteShader(v);
        if (f) glDeleteShader(f);
        return false;
    }
    p.id = glCreateProgram();
    glAttachShader(p.id, v);
    glAttachShader(p.id, f);
    glLinkProgram(p.id);
    // An attached shader is only marked for deletion here; GL frees it along with the program.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(p.id, sizeof(log) - 1, nullptr, log);
        Console::Error(std::string("Renderer: the built-in ") + name + " shader did not link: " + log);
        glDeleteProgram(p.id);
        // The destructor skips programs whose id is 0, so a failed link is not deleted twice.
        p.id = 0;
        return false;
    }
    return true;
}

// 16 + 12 floats make 112 bytes, which DrawBatch reads as seven vec4 attributes. A change to
// Instance must be matched there and in the mesh vertex shader.
constexpr int kInstanceStride = static_cast<int>(sizeof(RenderService::FrameData::Instance));
// Evict looks only every 300 frames, so an unused resource goes between 601 and 900 frames after
// its last use.
constexpr int kEvictAfterFrames = 600;

}  // namespace

// Looks a name up once per program. A location of -1, for a uniform the linker removed, is cached
// too; GL ignores values sent to it.
GLint GlRenderer::Program::U(const char* name) {
    auto it = uniforms.find(name);
    if (it != uniforms.end()) return it->second;
    const GLint loc = glGetUniformLocation(id, name);
    uniforms.emplace(name, loc);
    return loc;
}

GlRenderer::~GlRenderer() {
    // Until Init has run there may be no GL context, so nothing may be called. After an Init that
    // failed part way the deletes still run, and GL ignores names that are 0.
    if (!_live) return;
    detail::ListenForMeshReleases(false);
    if (_frameDone) glDeleteSync(_frameDone);
    for (auto& [id, m] : _meshes) FreeMesh(m);
    for (auto& [id, t] : _textures) glDeleteTextures(1, &t.id);
    const GLuint vaos[] = {_skyVao, _uiVao, _worldVao};
    glDeleteVertexArrays(3, vaos);
    const GLuint buffers[] = {_instanceBuffer, _skyVbo, _uiVbo, _uiIbo, _worldVbo, _worldIbo};
    glDeleteBuffers(6, buffers);
    for (Program* p : {&_mesh, &_sky, &_ui})
        if (p->id) glDeleteProgram(p->id);
}

bool GlRenderer::Init(std::string& error) {
    // Set before anything can fail, so the destructor cleans up after a partial Init and turns the
    // mesh release listener off again.
    _live = true;
    detail::ListenForMeshReleases(true);
    // GLSL requires the version line first, so it is put in front of sources that carry none. GLSL
    // ES fragment shaders have no default float precision, so the ES header sets one.
    const std::string header = epoxy_is_desktop_gl()
                                   ? "#version 330 core\n"
                                   : "#version 300 es\nprecision highp float;\nprecision highp int;\n";
    if (!BuildProgram(_mesh, header, kMeshVertex, kMeshFragment, "mesh") ||
        !BuildProgram(_sky, header, kSkyVertex, kSkyFragment, "sky") ||
        !BuildProgram(_ui, header, kUiVertex, kUiFragment, "UI")) {
        error = "the built-in shaders did not build (see the lines above)";
        return false;
    }

    glGenBuffers(1, &_instanceBuffer);
    // Sky: one triangle that covers the screen.
    const float sky[] = {-1.0f, -1.0f, 3.0f, -1.0f, -1.0f, 3.0f};
    glGenVertexArrays(1, &_skyVao);
    glBindVertexArray(_skyVao);
    glGenBuffers(1, &_skyVbo);
    glBindBuffer(GL_ARRAY_BUFFER, _skyVbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(sky), sky, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);

    // The index buffer binding is recorded in the bound vertex array, so the array must be bound
    // before the buffers. Later draws then only bind the array.
    auto uiLayout = [](GLuint& vao, GLuint& vbo, GLuint& ibo) {
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glGenBuffers(1, &ibo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        const GLsizei stride = sizeof(UiVertex);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(UiVertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(UiVertex, uv)));
        glEnableVertexAttribArray(2);
        // Colour is four bytes, normalised so that 255 reaches the shader as 1.0.
        glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                              reinterpret_cast<void*>(offsetof(UiVertex, color)));
    };
    uiLayout(_uiVao, _uiVbo, _uiIbo);
    // World quads get buffers of their own: they are uploaded once per frame and must survive
    // DrawUiGroup refilling the UI buffers between two quad draws.
    uiLayout(_worldVao, _worldVbo, _worldIbo);
    glBindVertexArray(0);
    return true;
}

std::string GlRenderer::Description() const {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // glGetString returns null on an error, and building a string from null is undefined, hence
    // the question marks.
    return std::string(version ? version : "?") + " / " + (renderer ? renderer : "?");
}

// --- Resources --------------------------------------------------------------------------------

GlRenderer::GpuMesh* GlRenderer::UseMesh(const Mesh& mesh) {
    GpuMesh& g = _meshes[mesh.Id()];
    // Stamped on cache hits as well; otherwise Evict would free a mesh that is drawn every frame
    // but does not change.
    g.lastUsed = _frame;
    if (g.vao && g.version == mesh.Version()) return &g;
    if (!g.vao) {
        glGenVertexArrays(1, &g.vao);
        glGenBuffers(1, &g.vbo);
        glGenBuffers(1, &g.ibo);
    }
    const size_t n = mesh.VertexCount();
    // Eight floats per vertex: position, normal, texture coordinate, so vertex 2 starts at float
    // 16. The zero fill gives a mesh without texture coordinates (0, 0) throughout.
    std::vector<float> data(n * 8, 0.0f);
    const auto& p = mesh.Vertices();
    const auto& nm = mesh.Normals();
    const auto& uv = mesh.Uvs();
    for (size_t i = 0; i < n; ++i) {
        float* v = &data[i * 8];
        v[0] = p[i].x, v[1] = p[i].y, v[2] = p[i].z;
        // A normal list of another length counts as absent, which keeps the index in range; each
        // vertex then gets the normal (0, 1, 0).
        if (nm.size() == n)
            v[3] = nm[i].x, v[4] = nm[i].y, v[5] = nm[i].z;
        else
            v[4] = 1.0f;
        if (uv.size() == n) v[6] = uv[i].x, v[7] = uv[i].y;
    }
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.Indices().size() * sizeof(uint32_t)),
                 mesh.Indices().data(), GL_STATIC_DRAW);
    const GLsizei stride = 8 * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
    // The model and normal matrix columns advance once per instance, not per vertex. Their
    // pointers are left to DrawBatch because the offset differs from batch to batch.
    for (GLuint a = 3; a < 10; ++a) {
        glEnableVertexAttribArray(a);
        glVertexAttribDivisor(a, 1);
    }
    g.version = mesh.Version();
    g.indexCount = static_cast<GLsizei>(mesh.Indices().size());
    return &g;
}

// Returns the GL name, uploading when the texture is new or its version changed. An upload binds
// the texture to the active unit but a cache hit binds nothing, so callers select unit 0 first and
// bind the result themselves. For a texture from a file, the first upload is also what triggers
// decoding.
GLuint GlRenderer::UseTexture(const Texture& texture) {
    GpuTexture& g = _textures[texture.Id()];
    g.lastUsed = _frame;
    if (g.id && g.version == texture.Version()) return g.id;
    if (!g.id) glGenTextures(1, &g.id);
    glBindTexture(GL_TEXTURE_2D, g.id);
    // Rows are width × 4 bytes, so they are multiples of 4 (12 bytes at width 3) and GL expects no
    // padding between them.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture.Width(), texture.Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texture.Pixels().data());
    const GLint filter = texture.Filter() == FilterMode::Point ? GL_NEAREST : GL_LINEAR;
    // Only level 0 is uploaded. GL's default minifying filter needs mipmaps and would leave the
    // texture incomplete, so the filter has to be set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    const GLint wrap = texture.Wrap() == WrapMode::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    g.version = texture.Version();
    return g.id;
}

// Frees the GL objects only; the caller must erase the map entry, or UseMesh would go on using
// deleted names.
void GlRenderer::FreeMesh(GpuMesh& m) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ibo);
}

void GlRenderer::Evict() {
    // Destroyed meshes at once: a level's meshes go with the level, not frames later.
    detail::TakeReleasedMeshes(_releasedMeshes);
    // A released mesh may never have been drawn, in which case it has no entry and is passed over.
    for (const uint64_t id : _releasedMeshes)
        if (const auto it = _meshes.find(id); it != _meshes.end()) {
            FreeMesh(it->second);
            _meshes.erase(it);
        }
    if (_frame % 300 != 0) return;
    // The values are unsigned: at frame 300, subtracting 600 would wrap to a huge cutoff and evict
    // everything. With a cutoff of 0 nothing is old enough.
    const uint64_t cutoff = _frame > kEvictAfterFrames ? _frame - kEvictAfterFrames : 0;
    for (auto it = _meshes.begin(); it != _meshes.end();) {
        if (it->second.lastUsed < cutoff) {
            FreeMesh(it->second);
            it = _meshes.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = _textures.begin(); it != _textures.end();) {
        if (it->second.lastUsed < cutoff) {
            glDeleteTextures(1, &it->second.id);
            it = _textures.erase(it);
        } else {
            ++it;
        }
    }
}

// --- Drawing ----------------------------------------------------------------------------------

void GlRenderer::DrawSky(const FrameData::CameraPass& pass) {
    // The caller must have checked that pass.sky is set.
    const Material& m = *pass.sky;
    glUseProgram(_sky.id);
    const Mat4 inverse = glm::inverse(pass.viewProjection);
    glUniformMatrix4fv(_sky.U("uInverseViewProjection"), 1, GL_FALSE, glm::value_ptr(inverse));
    glUniform3fv(_sky.U("uCameraPosition"), 1, glm::value_ptr(pass.position));
    Color top = m.TopColor(), horizon = m.HorizonColor(), bottom = m.BottomColor();
    // With another kind of material all three stops take its colour, so the gradient shader draws
    // a flat sky.
    if (m.Shader() != ShaderType::SkyGradient) top = horizon = bottom = m.GetColor();
    glUniform4fv(_sky.U("uTop"), 1, glm::value_ptr(top));
    glUniform4fv(_sky.U("uHorizon"), 1, glm::value_ptr(horizon));
    glUniform4fv(_sky.U("uBottom"), 1, glm::value_ptr(bottom));
    // The sky neither tests nor writes depth, so everything drawn later covers it. These settings
    // stay behind, and Draw sets them again for the opaque batches.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glBindVertexArray(_skyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// Selects the mesh program and sets what is the same for every batch of a camera. Must run again
// after UI or quads were drawn, because those switch to another program.
void GlRenderer::SetMeshPassUniforms(const FrameData& frame, const FrameData::CameraPass& pass) {
    glUseProgram(_mesh.id);
    glUniformMatrix4fv(_mesh.U("uViewProjection"), 1, GL_FALSE, glm::value_ptr(pass.viewProjection));
    glUniformMatrix4fv(_mesh.U("uView"), 1, GL_FALSE, glm::value_ptr(pass.view));
    glUniform3fv(_mesh.U("uLightDirection"), 1, glm::value_ptr(frame.lightDirection));
    glUniform3fv(_mesh.U("uLightColor"), 1, glm::value_ptr(frame.lightColor));
    glUniform3fv(_mesh.U("uAmbient"), 1, glm::value_ptr(frame.ambient));
    glUniform3f(_mesh.U("uFogColor"), frame.fogColor.r, frame.fogColor.g, frame.fogColor.b);
    glUniform3f(_mesh.U("uFog"), frame.fogStart, frame.fogEnd, frame.fog ? 1.0f : 0.0f);
    glUniform1i(_mesh.U("uTexture"), 0);
}

// Expects SetMeshPassUniforms to have run and the caller to have chosen depth, blend and cull
// state; that lets opaque and transparent meshes share it.
void GlRenderer::DrawBatch(const FrameData::Batch& batch, RenderStats& stats) {
    GpuMesh* g = UseMesh(*batch.mesh);
    if (g->indexCount == 0) return;
    const Material& m = *batch.material;
    glUniform4fv(_mesh.U("uColor"), 1, glm::value_ptr(m.GetColor()));
    glUniform1f(_mesh.U("uLit"), m.Shader() == ShaderType::Lit ? 1.0f : 0.0f);
    const Vec2 s = m.TextureScale(), o = m.TextureOffset();
    glUniform4f(_mesh.U("uUvTransform"), s.x, s.y, o.x, o.y);
    glActiveTexture(GL_TEXTURE0);
    // Without a texture the white one is sampled, so the result is the material colour alone.
    glBindTexture(GL_TEXTURE_2D, UseTexture(m.MainTexture() ? *m.MainTexture() : *Texture::White()));
    glBindVertexArray(g->vao);
    // glVertexAttribPointer captures the buffer bound at the time of the call, so the instance
    // buffer must be bound here; UseMesh may have left another one bound.
    glBindBuffer(GL_ARRAY_BUFFER, _instanceBuffer);
    // GL 3.3 and ES 3.0 cannot start a draw at a given instance, so the pointers are moved
    // instead. With firstInstance 3 the base is 336, and attribute 7, the first normal column,
    // reads from 336 + 64 = 400.
    const size_t base = static_cast<size_t>(batch.firstInstance) * kInstanceStride;
    for (GLuint i = 0; i < 7; ++i)
        glVertexAttribPointer(3 + i, 4, GL_FLOAT, GL_FALSE, kInstanceStride,
                              reinterpret_cast<void*>(base + i * 16));
    glDrawElementsInstanced(GL_TRIANGLES, g->indexCount, GL_UNSIGNED_INT, nullptr,
                            static_cast<GLsizei>(batch.instanceCount));
    ++stats.drawCalls;
}

void GlRenderer::ApplyUiCommandState(const UiDrawCommand& cmd) {
    // Turning the stencil test off also stops stencil writes, so a command that only changes the
    // stencil still needs it on, with GL_ALWAYS.
    if (cmd.stencilTest || cmd.stencilOp != StencilOp::Keep) {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(cmd.stencilTest ? GL_EQUAL : GL_ALWAYS, cmd.stencilRef, 0xFF);
        const GLenum op = cmd.stencilOp == StencilOp::Increment   ? GL_INCR
                          : cmd.stencilOp == StencilOp::Decrement ? GL_DECR
                                                                  : GL_KEEP;
        // Only pixels that pass both stencil and depth tests change the count. After an Increment
        // takes pixels from 0 to 1, a command with stencilTest and stencilRef 1 draws on those
        // alone; a Decrement takes them back to 0.
        glStencilOp(GL_KEEP, GL_KEEP, op);
        glStencilMask(0xFF);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    const GLboolean write = cmd.colorWrite ? GL_TRUE : GL_FALSE;
    // With colour writes off a command can shape the stencil without being seen.
    glColorMask(write, write, write, write);
    glUniform1f(_ui.U("uAlphaClip"), cmd.alphaClip);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, UseTexture(cmd.texture ? *cmd.texture : *Texture::White()));
}

// Uploads one group and draws its commands in order, since later ones blend over earlier ones. A
// world-space group is uploaded again for each camera that draws it.
void GlRenderer::DrawUiGroup(const UiDrawGroup& group, const Mat4& viewProjection, bool depthTest,
                             RenderStats& stats) {
    if (group.commands.empty()) return;
    glUseProgram(_ui.id);
    glUniformMatrix4fv(_ui.U("uViewProjection"), 1, GL_FALSE, glm::value_ptr(viewProjection));
    glUniform1i(_ui.U("uTexture"), 0);
    glBindVertexArray(_uiVao);
    glBindBuffer(GL_ARRAY_BUFFER, _uiVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(group.vertices.size() * sizeof(UiVertex)),
                 group.vertices.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _uiIbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(group.indices.size() * sizeof(uint32_t)),
                 group.indices.data(), GL_STREAM_DRAW);
    // World-space groups are tested so that nearer opaque objects hide them; screen-space groups
    // ignore depth and rely on order alone.
    if (depthTest) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    // Alpha has its own factors so an opaque target stays opaque: 0.5 over 1 gives 0.5 + 1 × 0.5 =
    // 1, where the colour factors would give 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    for (const UiDrawCommand& cmd : group.commands) {
        ApplyUiCommandState(cmd);
        // firstIndex counts indices but GL wants a byte offset: index 6 becomes 24.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(static_cast<size_t>(cmd.firstIndex) * sizeof(uint32_t)));
        ++stats.uiDrawCalls;
        ++stats.drawCalls;
    }
    glDisable(GL_STENCIL_TEST);
    // The last command may have had colour writes off, which would make later draws and clears
    // invisible.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    stats.uiVertices += static_cast<int>(group.vertices.size());
}

void GlRenderer::DrawWorldQuads(const FrameData&, const FrameData::QuadRange& range,
                                const Mat4& viewProjection, RenderStats& stats) {
    glUseProgram(_ui.id);
    glUniformMatrix4fv(_ui.U("uViewProjection"), 1, GL_FALSE, glm::value_ptr(viewProjection));
    glUniform1i(_ui.U("uTexture"), 0);
    // UI commands leave their own clip value in this shared program, so it is set back for quads.
    glUniform1f(_ui.U("uAlphaClip"), 0.0f);
    glBindVertexArray(_worldVao);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    // Additive quads add light and keep the target's alpha as it is.
    if (range.additive)
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
    else
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, UseTexture(range.texture ? *range.texture : *Texture::White()));
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(range.indexCount), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(static_cast<size_t>(range.firstIndex) * sizeof(uint32_t)));
    ++stats.drawCalls;
}

void GlRenderer::Draw(const FrameData& frame, RenderStats& stats) {
    // Advanced before anything is drawn, so resources used in this frame are stamped with its
    // number.
    ++_frame;
    glViewport(0, 0, frame.width, frame.height);
    // glClear obeys the scissor box and the write masks, so whatever was left set would make the
    // clear partial.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearStencil(0);
    // OpenGL ES has only the float version of this call.
    if (epoxy_is_desktop_gl())
        glClearDepth(1.0);
    else
        glClearDepthf(1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    // Every instance of the frame in one upload.
    glBindBuffer(GL_ARRAY_BUFFER, _instanceBuffer);
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(frame.instances.size() * sizeof(FrameData::Instance));
    if (bytes > _instanceCapacity) {
        // Doubling keeps reallocations rare: from 1000 bytes, a need of 1200 gives 2000, while a
        // need of 5000 gives 5000.
        _instanceCapacity = std::max<GLsizeiptr>(bytes, _instanceCapacity * 2);
        glBufferData(GL_ARRAY_BUFFER, _instanceCapacity, nullptr, GL_STREAM_DRAW);
    } else {
        glBufferData(GL_ARRAY_BUFFER, _instanceCapacity, nullptr,
                     GL_STREAM_DRAW);  // orphan last frame's data
    }
    if (bytes > 0) glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, frame.instances.data());

    // World-space quads (sprites, world text) in one upload.
    if (!frame.worldIndices.empty()) {
        // Bound before the index buffer, which would otherwise be attached to whichever vertex
        // array was current.
        glBindVertexArray(_worldVao);
        glBindBuffer(GL_ARRAY_BUFFER, _worldVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(frame.worldVertices.size() * sizeof(UiVertex)),
                     frame.worldVertices.data(), GL_STREAM_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _worldIbo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(frame.worldIndices.size() * sizeof(uint32_t)),
                     frame.worldIndices.data(), GL_STREAM_DRAW);
    }

    for (const auto& pass : frame.cameras) {
        ++stats.cameras;
        switch (pass.clear) {
            case CameraClearFlags::Skybox:
            case CameraClearFlags::SolidColor:
                // Transparent draws of the previous camera leave depth writes off, and glClear
                // would then skip the depth buffer.
                glDepthMask(GL_TRUE);
                glClearColor(pass.background.r, pass.background.g, pass.background.b, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
                break;
            case CameraClearFlags::Depth:
                glDepthMask(GL_TRUE);
                // Keeps the colours of earlier cameras but drops their depth, so this camera's
                // objects draw over them.
                glClear(GL_DEPTH_BUFFER_BIT);
                break;
            case CameraClearFlags::Nothing:
                break;
        }
        // A skybox camera without a sky material keeps the background colour just cleared.
        if (pass.clear == CameraClearFlags::Skybox && pass.sky) DrawSky(pass);

        // Opaque batches, sorted by material and mesh.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        // Triangles wound clockwise on screen are front faces here, the opposite of GL's default;
        // meshes wound the other way would be culled.
        glFrontFace(GL_CW);
        SetMeshPassUniforms(frame, pass);
        for (const auto& batch : pass.opaque) {
            DrawBatch(batch, stats);
            ++stats.batches;
        }

        // Transparent things back to front.
        bool meshState = false;
        for (const auto& t : pass.transparent) {
            ++stats.transparentDraws;
            if (t.kind == FrameData::Transparent::Kind::Mesh) {
                // Mesh state is set once per run of meshes: for mesh, mesh, quads, mesh it is set
                // twice. Depth is tested but not written, so transparent things do not hide each
                // other.
                if (!meshState) {
                    SetMeshPassUniforms(frame, pass);
                    glEnable(GL_DEPTH_TEST);
                    glDepthMask(GL_FALSE);
                    glEnable(GL_BLEND);
                    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                    glEnable(GL_CULL_FACE);
                    meshState = true;
                }
                DrawBatch(t.batch, stats);
            } else {
                // The other two kinds switch the program and turn culling off, so the next mesh
                // must set its state again.
                meshState = false;
                if (t.kind == FrameData::Transparent::Kind::Quads)
                    DrawWorldQuads(frame, frame.worldQuads[static_cast<size_t>(t.index)], pass.viewProjection,
                                   stats);
                else
                    DrawUiGroup(frame.ui[static_cast<size_t>(t.index)], pass.viewProjection, true, stats);
            }
        }
    }

    // Screen-space UI on top, in pixels with the origin at the bottom-left.
    glDisable(GL_CULL_FACE);
    // Counts left by world-space groups would otherwise mask the screen-space ones.
    glClear(GL_STENCIL_BUFFER_BIT);
    // At a width of 1920, x = 960 lands in the middle of the screen. The wide depth range keeps
    // elements with a z offset from being clipped.
    const Mat4 ortho = glm::ortho(0.0f, static_cast<float>(frame.width), 0.0f,
                                  static_cast<float>(frame.height), -100000.0f, 100000.0f);
    // World-space groups were already drawn inside the camera passes, reached by index from the
    // transparent list.
    for (const UiDrawGroup& group : frame.ui)
        if (!group.worldSpace) DrawUiGroup(group, ortho, false, stats);

    glBindVertexArray(0);
    glUseProgram(0);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    // Runs after the last draw, so nothing is freed while this frame still needs it, and before
    // the count below.
    Evict();
    stats.gpuMeshes = static_cast<int>(_meshes.size());
}

// The CPU may run one frame ahead of the GPU, no more. A swap does not always hold it back:
// on an offscreen (pbuffer) surface it does nothing, and with vsync off it never waits, so
// the driver would queue every frame's commands and the buffers they read, hundreds of
// megabytes within seconds. A fence per frame bounds it wherever the game runs.
void GlRenderer::PaceFrames() {
    // Waits on the fence of the frame before, not the one placed now: the call for frame 5 returns
    // once frame 4 is done.
    GLsync previous = _frameDone;
    _frameDone = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();  // start drawing this frame now, while the game builds the next
    // There is nothing to wait for on the first frame, or when glFenceSync failed and returned
    // null last time.
    if (!previous) return;
    constexpr GLuint64 kPatience = 2'000'000'000;  // nanoseconds
    const GLenum result = glClientWaitSync(previous, GL_SYNC_FLUSH_COMMANDS_BIT, kPatience);
    glDeleteSync(previous);
    // A slow or refused fence does not stop the game, and the flag keeps the warning from
    // repeating each frame.
    if ((result == GL_TIMEOUT_EXPIRED || result == GL_WAIT_FAILED) && !_frameWaitFailed) {
        _frameWaitFailed = true;
        Console::Warning(result == GL_WAIT_FAILED
                             ? "Renderer: waiting for the GPU to finish a frame failed (the driver refused a "
                               "fence); memory may grow while frames queue up"
                             : "Renderer: the GPU took over 2 s to finish a frame; carried on without it");
    }
}

// Fills `out` with tightly packed RGBA, bottom row first as GL delivers it. Call it between Draw
// and Present, since a swap leaves the back buffer's contents undefined.
bool GlRenderer::ReadPixels(int width, int height, CapturedFrame& out) {
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
    return glGetError() == GL_NO_ERROR;
}

}  // namespace Platform
