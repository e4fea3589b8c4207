// The SDL2 window and the OpenGL 3.3 core renderer. Shaders are written in the common
// subset of GLSL 3.30 and GLSL ES 3.00 and get the matching version line at run time.

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/input/Input.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/Texture.h"
#include "platform/render/detail/Backend.h"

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

const char* const kSkyVertex = R"(
layout(location = 0) in vec2 aPosition;
out vec2 vNdc;
void main() {
    vNdc = aPosition;
    gl_Position = vec4(aPosition, 0.0, 1.0);
}
)";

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

struct Program {
    GLuint id = 0;
    std::unordered_map<std::string, GLint> uniforms;
    GLint U(const char* name) {
        auto it = uniforms.find(name);
        if (it != uniforms.end()) return it->second;
        const GLint loc = glGetUniformLocation(id, name);
        uniforms.emplace(name, loc);
        return loc;
    }
};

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

bool BuildProgram(Program& p, const std::string& header, const char* vs, const char* fs, const char* name) {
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
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(p.id, sizeof(log) - 1, nullptr, log);
        Console::Error(std::string("Renderer: the built-in ") + name + " shader did not link: " + log);
        glDeleteProgram(p.id);
        p.id = 0;
        return false;
    }
    return true;
}

KeyCode MapKey(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (key - SDLK_F1));
    switch (key) {
        case SDLK_BACKSPACE:
            return KeyCode::Backspace;
        case SDLK_TAB:
            return KeyCode::Tab;
        case SDLK_RETURN:
            return KeyCode::Return;
        case SDLK_ESCAPE:
            return KeyCode::Escape;
        case SDLK_AC_BACK:
            return KeyCode::Escape;  // the phone's back button
        case SDLK_SPACE:
            return KeyCode::Space;
        case SDLK_BACKQUOTE:
            return KeyCode::BackQuote;
        case SDLK_MINUS:
            return KeyCode::Minus;
        case SDLK_EQUALS:
            return KeyCode::Equals;
        case SDLK_DELETE:
            return KeyCode::Delete;
        case SDLK_LEFT:
            return KeyCode::LeftArrow;
        case SDLK_RIGHT:
            return KeyCode::RightArrow;
        case SDLK_UP:
            return KeyCode::UpArrow;
        case SDLK_DOWN:
            return KeyCode::DownArrow;
        case SDLK_HOME:
            return KeyCode::Home;
        case SDLK_END:
            return KeyCode::End;
        case SDLK_PAGEUP:
            return KeyCode::PageUp;
        case SDLK_PAGEDOWN:
            return KeyCode::PageDown;
        case SDLK_LSHIFT:
            return KeyCode::LeftShift;
        case SDLK_RSHIFT:
            return KeyCode::RightShift;
        case SDLK_LCTRL:
            return KeyCode::LeftControl;
        case SDLK_RCTRL:
            return KeyCode::RightControl;
        case SDLK_LALT:
            return KeyCode::LeftAlt;
        case SDLK_RALT:
            return KeyCode::RightAlt;
        default:
            return KeyCode::None;
    }
}

// SDL video and the GL library start once and stay for the life of the process: windows
// come and go (tests open many), but unloading the GL driver in between costs time and
// leaves the driver's own allocations unreachable.
bool StartVideo(WindowMode mode, std::string& error) {
    static bool started = false;
    static std::string failure;
    if (started) return true;
    if (!failure.empty()) {
        error = failure;
        return false;
    }
    // Offscreen: without a chosen driver, use SDL's offscreen (EGL) driver so no display
    // server is needed.
    if (mode == WindowMode::Offscreen && !std::getenv("SDL_VIDEODRIVER"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        failure = error = std::string("SDL video did not start: ") + SDL_GetError();
        return false;
    }
    if (SDL_GL_LoadLibrary(nullptr) != 0) {
        failure = error = std::string("no OpenGL library: ") + SDL_GetError();
        return false;
    }
    started = true;
    return true;
}

// The usable area of the window's display (the desktop without panels), minus the window's
// own borders once the window manager has told them.
bool UsableArea(SDL_Window* window, WindowRect& area) {
    SDL_Rect usable{};
    const int display = window ? std::max(0, SDL_GetWindowDisplayIndex(window)) : 0;
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return false;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (!window || SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    area = {usable.x + left, usable.y + top, std::max(1, usable.w - left - right),
            std::max(1, usable.h - top - bottom)};
    return true;
}

// A phone-shaped window as large as the display allows, centred; the requested size when
// the display does not say how large it is.
WindowRect InitialWindowRect(const RenderOptions& options) {
    const int width = std::max(1, options.width), height = std::max(1, options.height);
    WindowRect area;
    if (options.mode == WindowMode::Windowed && options.fitToDisplay && UsableArea(nullptr, area))
        return FitWindow(width, height, area);
    return {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height};
}

constexpr int kInstanceStride = static_cast<int>(sizeof(RenderService::FrameData::Instance));
constexpr int kEvictAfterFrames = 600;

// --- The backend ------------------------------------------------------------------------------

class GlBackend final : public RenderService::Backend {
public:
    ~GlBackend() override;
    bool Init(const RenderOptions& options, std::string& error);

    bool HasGpu() const override { return true; }
    void PumpEvents(const std::function<bool(const void*)>& hook, InputService& input) override;
    bool DrawableSize(int& width, int& height) const override;
    float Dpi() const override;
    void Resize(int width, int height) override { SDL_SetWindowSize(_window, width, height); }
    bool SetVSync(bool on) override;
    void SetCursorVisible(bool visible) override;
    void Draw(const RenderService::FrameData& frame, RenderStats& stats) override;
    bool ReadPixels(CapturedFrame& out) override;
    void Present() override;
    std::string Description() const override;
    void* NativeWindow() const override { return _window; }
    void* NativeContext() const override { return _context; }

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
    void Evict();
    Vec2 ToPixels(float x, float y) const;
    int FingerSlot(SDL_FingerID id, bool create);
    void DrawSky(const RenderService::FrameData::CameraPass& pass);
    void DrawBatch(const RenderService::FrameData::Batch& batch, RenderStats& stats);
    void SetMeshPassUniforms(const RenderService::FrameData& frame,
                             const RenderService::FrameData::CameraPass& pass);
    void DrawUiGroup(const UiDrawGroup& group, const Mat4& viewProjection, bool depthTest,
                     RenderStats& stats);
    void DrawWorldQuads(const RenderService::FrameData& frame,
                        const RenderService::FrameData::QuadRange& range, const Mat4& viewProjection,
                        RenderStats& stats);
    void ApplyUiCommandState(const UiDrawCommand& cmd);
    void WaitForPreviousFrame();

    SDL_Window* _window = nullptr;
    SDL_GLContext _context = nullptr;
    Program _mesh, _sky, _ui;
    GLuint _instanceBuffer = 0;
    GLsizeiptr _instanceCapacity = 0;
    GLuint _skyVao = 0, _skyVbo = 0;
    GLuint _uiVao = 0, _uiVbo = 0, _uiIbo = 0;
    GLuint _worldVao = 0, _worldVbo = 0, _worldIbo = 0;
    std::unordered_map<uint64_t, GpuMesh> _meshes;
    std::unordered_map<uint64_t, GpuTexture> _textures;
    uint64_t _frame = 0;
    // Signalled when the GPU has finished the last presented frame.
    GLsync _frameDone = nullptr;
    bool _frameWaitFailed = false;
    std::vector<std::pair<SDL_FingerID, int>> _fingers;
    bool _cursorVisible = true;
    float _defaultDpi = 160.0f;
};

GlBackend::~GlBackend() {
    if (_context) {
        if (_frameDone) glDeleteSync(_frameDone);
        for (auto& [id, m] : _meshes) {
            glDeleteVertexArrays(1, &m.vao);
            glDeleteBuffers(1, &m.vbo);
            glDeleteBuffers(1, &m.ibo);
        }
        for (auto& [id, t] : _textures) glDeleteTextures(1, &t.id);
        const GLuint vaos[] = {_skyVao, _uiVao, _worldVao};
        glDeleteVertexArrays(3, vaos);
        const GLuint buffers[] = {_instanceBuffer, _skyVbo, _uiVbo, _uiIbo, _worldVbo, _worldIbo};
        glDeleteBuffers(6, buffers);
        for (Program* p : {&_mesh, &_sky, &_ui})
            if (p->id) glDeleteProgram(p->id);
        SDL_GL_DeleteContext(_context);
    }
    if (_window) SDL_DestroyWindow(_window);
}

bool GlBackend::Init(const RenderOptions& options, std::string& error) {
    _defaultDpi = options.defaultDpi > 0.0f ? options.defaultDpi : 160.0f;
    if (!StartVideo(options.mode, error)) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                        options.openGlEs ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, options.openGlEs ? 0 : 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL;
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (options.highDpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.mode == WindowMode::Offscreen) flags |= SDL_WINDOW_HIDDEN;
    const WindowRect placed = InitialWindowRect(options);
    _window = SDL_CreateWindow(options.title.c_str(), placed.x, placed.y, placed.width, placed.height, flags);
    if (!_window) {
        error = std::string("no window: ") + SDL_GetError();
        return false;
    }
    if (options.mode == WindowMode::Windowed && options.fitToDisplay) {
        // The borders are known only now that the window exists: fit once more inside them.
        WindowRect area;
        if (UsableArea(_window, area)) {
            const WindowRect fit = FitWindow(options.width, options.height, area);
            SDL_SetWindowSize(_window, fit.width, fit.height);
            SDL_SetWindowPosition(_window, fit.x, fit.y);
            Console::Log("Window: " + std::to_string(fit.width) + "x" + std::to_string(fit.height) + " at " +
                         std::to_string(fit.x) + "," + std::to_string(fit.y) + ", fitted to the usable " +
                         std::to_string(area.width) + "x" + std::to_string(area.height) +
                         " of the display (--window WxH sets a size)");
        }
    }
    _context = SDL_GL_CreateContext(_window);
    if (!_context) {
        error =
            std::string(options.openGlEs ? "no OpenGL ES 3.0 context: " : "no OpenGL 3.3 core context: ") +
            SDL_GetError();
        return false;
    }
    SDL_GL_MakeCurrent(_window, _context);
    SetVSync(options.vsync);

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
        glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                              reinterpret_cast<void*>(offsetof(UiVertex, color)));
    };
    uiLayout(_uiVao, _uiVbo, _uiIbo);
    uiLayout(_worldVao, _worldVbo, _worldIbo);
    glBindVertexArray(0);
    return true;
}

std::string GlBackend::Description() const {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return std::string(version ? version : "?") + " / " + (renderer ? renderer : "?") + " (" +
           SDL_GetCurrentVideoDriver() + ")";
}

bool GlBackend::DrawableSize(int& width, int& height) const {
    SDL_GL_GetDrawableSize(_window, &width, &height);
    return width > 0 && height > 0;
}

float GlBackend::Dpi() const {
    float ddpi = 0.0f;
    const int display = std::max(0, SDL_GetWindowDisplayIndex(_window));
    if (SDL_GetDisplayDPI(display, &ddpi, nullptr, nullptr) != 0 || !(ddpi > 0.0f)) return _defaultDpi;
    return ddpi;
}

bool GlBackend::SetVSync(bool on) {
    if (SDL_GL_SetSwapInterval(on ? 1 : 0) != 0) {
        Console::Warning(std::string("Renderer: vertical sync could not be turned ") + (on ? "on" : "off") +
                         ": " + SDL_GetError());
        return false;
    }
    return true;
}

void GlBackend::SetCursorVisible(bool visible) {
    if (visible == _cursorVisible) return;
    _cursorVisible = visible;
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

// --- Events -----------------------------------------------------------------------------------

Vec2 GlBackend::ToPixels(float x, float y) const {
    int ww = 1, wh = 1, dw = 1, dh = 1;
    SDL_GetWindowSize(_window, &ww, &wh);
    SDL_GL_GetDrawableSize(_window, &dw, &dh);
    const float sx = static_cast<float>(dw) / static_cast<float>(std::max(1, ww));
    const float sy = static_cast<float>(dh) / static_cast<float>(std::max(1, wh));
    return {x * sx, static_cast<float>(dh) - y * sy};
}

int GlBackend::FingerSlot(SDL_FingerID id, bool create) {
    for (const auto& [finger, slot] : _fingers)
        if (finger == id) return slot;
    if (!create) return -1;
    int slot = 0;
    while (std::any_of(_fingers.begin(), _fingers.end(), [&](const auto& f) { return f.second == slot; }))
        ++slot;
    _fingers.emplace_back(id, slot);
    return slot;
}

void GlBackend::PumpEvents(const std::function<bool(const void*)>& hook, InputService& input) {
    Engine& engine = Engine::Get();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (hook && hook(&e)) continue;
        switch (e.type) {
            case SDL_QUIT:
                engine.Quit();
                break;
            case SDL_APP_WILLENTERBACKGROUND:
                engine.PostApplicationPause(true);
                break;
            case SDL_APP_DIDENTERFOREGROUND:
                engine.PostApplicationPause(false);
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) engine.PostApplicationFocus(true);
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) engine.PostApplicationFocus(false);
                if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) engine.PostApplicationPause(true);
                if (e.window.event == SDL_WINDOWEVENT_RESTORED) engine.PostApplicationPause(false);
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                if (e.key.repeat) break;
                if (const KeyCode k = MapKey(e.key.keysym.sym); k != KeyCode::None)
                    input.QueueKey(k, e.type == SDL_KEYDOWN);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                if (e.button.which == SDL_TOUCH_MOUSEID) break;
                const bool down = e.type == SDL_MOUSEBUTTONDOWN;
                const Vec2 p = ToPixels(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
                if (e.button.button == SDL_BUTTON_LEFT)
                    input.QueuePointer(
                        {down ? PointerInput::Kind::Down : PointerInput::Kind::Up, MousePointerId, p});
                else if (e.button.button == SDL_BUTTON_RIGHT)
                    input.QueueMouseButton(1, down);
                else if (e.button.button == SDL_BUTTON_MIDDLE)
                    input.QueueMouseButton(2, down);
                break;
            }
            case SDL_MOUSEMOTION: {
                if (e.motion.which == SDL_TOUCH_MOUSEID) break;
                const Vec2 p = ToPixels(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
                if (e.motion.state & SDL_BUTTON_LMASK)
                    input.QueuePointer({PointerInput::Kind::Move, MousePointerId, p});
                else
                    input.QueueMouseHover(p);
                break;
            }
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                int dw = 1, dh = 1;
                SDL_GL_GetDrawableSize(_window, &dw, &dh);
                const Vec2 p{e.tfinger.x * static_cast<float>(dw),
                             (1.0f - e.tfinger.y) * static_cast<float>(dh)};
                const int slot = FingerSlot(e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
                if (slot < 0) break;
                const PointerInput::Kind kind = e.type == SDL_FINGERDOWN ? PointerInput::Kind::Down
                                                : e.type == SDL_FINGERUP ? PointerInput::Kind::Up
                                                                         : PointerInput::Kind::Move;
                input.QueuePointer({kind, slot, p});
                if (e.type == SDL_FINGERUP)
                    std::erase_if(_fingers, [&](const auto& f) { return f.first == e.tfinger.fingerId; });
                break;
            }
            default:
                break;
        }
    }
}

// --- Resources --------------------------------------------------------------------------------

GlBackend::GpuMesh* GlBackend::UseMesh(const Mesh& mesh) {
    GpuMesh& g = _meshes[mesh.Id()];
    g.lastUsed = _frame;
    if (g.vao && g.version == mesh.Version()) return &g;
    if (!g.vao) {
        glGenVertexArrays(1, &g.vao);
        glGenBuffers(1, &g.vbo);
        glGenBuffers(1, &g.ibo);
    }
    const size_t n = mesh.VertexCount();
    std::vector<float> data(n * 8, 0.0f);
    const auto& p = mesh.Vertices();
    const auto& nm = mesh.Normals();
    const auto& uv = mesh.Uvs();
    for (size_t i = 0; i < n; ++i) {
        float* v = &data[i * 8];
        v[0] = p[i].x, v[1] = p[i].y, v[2] = p[i].z;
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
    for (GLuint a = 3; a < 10; ++a) {
        glEnableVertexAttribArray(a);
        glVertexAttribDivisor(a, 1);
    }
    g.version = mesh.Version();
    g.indexCount = static_cast<GLsizei>(mesh.Indices().size());
    return &g;
}

GLuint GlBackend::UseTexture(const Texture& texture) {
    GpuTexture& g = _textures[texture.Id()];
    g.lastUsed = _frame;
    if (g.id && g.version == texture.Version()) return g.id;
    if (!g.id) glGenTextures(1, &g.id);
    glBindTexture(GL_TEXTURE_2D, g.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture.Width(), texture.Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texture.Pixels().data());
    const GLint filter = texture.Filter() == FilterMode::Point ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    const GLint wrap = texture.Wrap() == WrapMode::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    g.version = texture.Version();
    return g.id;
}

void GlBackend::Evict() {
    if (_frame % 300 != 0) return;
    const uint64_t cutoff = _frame > kEvictAfterFrames ? _frame - kEvictAfterFrames : 0;
    for (auto it = _meshes.begin(); it != _meshes.end();) {
        if (it->second.lastUsed < cutoff) {
            glDeleteVertexArrays(1, &it->second.vao);
            glDeleteBuffers(1, &it->second.vbo);
            glDeleteBuffers(1, &it->second.ibo);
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

void GlBackend::DrawSky(const RenderService::FrameData::CameraPass& pass) {
    const Material& m = *pass.sky;
    glUseProgram(_sky.id);
    const Mat4 inverse = glm::inverse(pass.viewProjection);
    glUniformMatrix4fv(_sky.U("uInverseViewProjection"), 1, GL_FALSE, glm::value_ptr(inverse));
    glUniform3fv(_sky.U("uCameraPosition"), 1, glm::value_ptr(pass.position));
    Color top = m.TopColor(), horizon = m.HorizonColor(), bottom = m.BottomColor();
    if (m.Shader() != ShaderType::SkyGradient) top = horizon = bottom = m.GetColor();
    glUniform4fv(_sky.U("uTop"), 1, glm::value_ptr(top));
    glUniform4fv(_sky.U("uHorizon"), 1, glm::value_ptr(horizon));
    glUniform4fv(_sky.U("uBottom"), 1, glm::value_ptr(bottom));
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glBindVertexArray(_skyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

void GlBackend::SetMeshPassUniforms(const RenderService::FrameData& frame,
                                    const RenderService::FrameData::CameraPass& pass) {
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

void GlBackend::DrawBatch(const RenderService::FrameData::Batch& batch, RenderStats& stats) {
    GpuMesh* g = UseMesh(*batch.mesh);
    if (g->indexCount == 0) return;
    const Material& m = *batch.material;
    glUniform4fv(_mesh.U("uColor"), 1, glm::value_ptr(m.GetColor()));
    glUniform1f(_mesh.U("uLit"), m.Shader() == ShaderType::Lit ? 1.0f : 0.0f);
    const Vec2 s = m.TextureScale(), o = m.TextureOffset();
    glUniform4f(_mesh.U("uUvTransform"), s.x, s.y, o.x, o.y);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, UseTexture(m.MainTexture() ? *m.MainTexture() : *Texture::White()));
    glBindVertexArray(g->vao);
    glBindBuffer(GL_ARRAY_BUFFER, _instanceBuffer);
    const size_t base = static_cast<size_t>(batch.firstInstance) * kInstanceStride;
    for (GLuint i = 0; i < 7; ++i)
        glVertexAttribPointer(3 + i, 4, GL_FLOAT, GL_FALSE, kInstanceStride,
                              reinterpret_cast<void*>(base + i * 16));
    glDrawElementsInstanced(GL_TRIANGLES, g->indexCount, GL_UNSIGNED_INT, nullptr,
                            static_cast<GLsizei>(batch.instanceCount));
    ++stats.drawCalls;
}

void GlBackend::ApplyUiCommandState(const UiDrawCommand& cmd) {
    if (cmd.stencilTest || cmd.stencilOp != StencilOp::Keep) {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(cmd.stencilTest ? GL_EQUAL : GL_ALWAYS, cmd.stencilRef, 0xFF);
        const GLenum op = cmd.stencilOp == StencilOp::Increment   ? GL_INCR
                          : cmd.stencilOp == StencilOp::Decrement ? GL_DECR
                                                                  : GL_KEEP;
        glStencilOp(GL_KEEP, GL_KEEP, op);
        glStencilMask(0xFF);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    const GLboolean write = cmd.colorWrite ? GL_TRUE : GL_FALSE;
    glColorMask(write, write, write, write);
    glUniform1f(_ui.U("uAlphaClip"), cmd.alphaClip);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, UseTexture(cmd.texture ? *cmd.texture : *Texture::White()));
}

void GlBackend::DrawUiGroup(const UiDrawGroup& group, const Mat4& viewProjection, bool depthTest,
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
    if (depthTest) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    for (const UiDrawCommand& cmd : group.commands) {
        ApplyUiCommandState(cmd);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(static_cast<size_t>(cmd.firstIndex) * sizeof(uint32_t)));
        ++stats.uiDrawCalls;
        ++stats.drawCalls;
    }
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    stats.uiVertices += static_cast<int>(group.vertices.size());
}

void GlBackend::DrawWorldQuads(const RenderService::FrameData&,
                               const RenderService::FrameData::QuadRange& range, const Mat4& viewProjection,
                               RenderStats& stats) {
    glUseProgram(_ui.id);
    glUniformMatrix4fv(_ui.U("uViewProjection"), 1, GL_FALSE, glm::value_ptr(viewProjection));
    glUniform1i(_ui.U("uTexture"), 0);
    glUniform1f(_ui.U("uAlphaClip"), 0.0f);
    glBindVertexArray(_worldVao);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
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

void GlBackend::Draw(const RenderService::FrameData& frame, RenderStats& stats) {
    ++_frame;
    glViewport(0, 0, frame.width, frame.height);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearStencil(0);
    if (epoxy_is_desktop_gl())
        glClearDepth(1.0);
    else
        glClearDepthf(1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    // Every instance of the frame in one upload.
    glBindBuffer(GL_ARRAY_BUFFER, _instanceBuffer);
    const GLsizeiptr bytes =
        static_cast<GLsizeiptr>(frame.instances.size() * sizeof(RenderService::FrameData::Instance));
    if (bytes > _instanceCapacity) {
        _instanceCapacity = std::max<GLsizeiptr>(bytes, _instanceCapacity * 2);
        glBufferData(GL_ARRAY_BUFFER, _instanceCapacity, nullptr, GL_STREAM_DRAW);
    } else {
        glBufferData(GL_ARRAY_BUFFER, _instanceCapacity, nullptr,
                     GL_STREAM_DRAW);  // orphan last frame's data
    }
    if (bytes > 0) glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, frame.instances.data());

    // World-space quads (sprites, world text) in one upload.
    if (!frame.worldIndices.empty()) {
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
                glDepthMask(GL_TRUE);
                glClearColor(pass.background.r, pass.background.g, pass.background.b, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
                break;
            case CameraClearFlags::Depth:
                glDepthMask(GL_TRUE);
                glClear(GL_DEPTH_BUFFER_BIT);
                break;
            case CameraClearFlags::Nothing:
                break;
        }
        if (pass.clear == CameraClearFlags::Skybox && pass.sky) DrawSky(pass);

        // Opaque batches, sorted by material and mesh.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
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
            if (t.kind == RenderService::FrameData::Transparent::Kind::Mesh) {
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
                meshState = false;
                if (t.kind == RenderService::FrameData::Transparent::Kind::Quads)
                    DrawWorldQuads(frame, frame.worldQuads[static_cast<size_t>(t.index)], pass.viewProjection,
                                   stats);
                else
                    DrawUiGroup(frame.ui[static_cast<size_t>(t.index)], pass.viewProjection, true, stats);
            }
        }
    }

    // Screen-space UI on top, in pixels with the origin at the bottom-left.
    glDisable(GL_CULL_FACE);
    glClear(GL_STENCIL_BUFFER_BIT);
    const Mat4 ortho = glm::ortho(0.0f, static_cast<float>(frame.width), 0.0f,
                                  static_cast<float>(frame.height), -100000.0f, 100000.0f);
    for (const UiDrawGroup& group : frame.ui)
        if (!group.worldSpace) DrawUiGroup(group, ortho, false, stats);

    glBindVertexArray(0);
    glUseProgram(0);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    Evict();
}

void GlBackend::Present() {
    SDL_GL_SwapWindow(_window);
    WaitForPreviousFrame();
}

// The CPU may run one frame ahead of the GPU, no more. A swap does not always hold it back:
// on an offscreen (pbuffer) surface it does nothing, and with vsync off it never waits, so
// the driver would queue every frame's commands and the buffers they read, hundreds of
// megabytes within seconds. A fence per frame bounds it wherever the game runs.
void GlBackend::WaitForPreviousFrame() {
    GLsync previous = _frameDone;
    _frameDone = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();  // start drawing this frame now, while the game builds the next
    if (!previous) return;
    constexpr GLuint64 kPatience = 2'000'000'000;  // nanoseconds
    const GLenum result = glClientWaitSync(previous, GL_SYNC_FLUSH_COMMANDS_BIT, kPatience);
    glDeleteSync(previous);
    if ((result == GL_TIMEOUT_EXPIRED || result == GL_WAIT_FAILED) && !_frameWaitFailed) {
        _frameWaitFailed = true;
        Console::Warning(result == GL_WAIT_FAILED
                             ? "Renderer: waiting for the GPU to finish a frame failed (the driver refused a "
                               "fence); memory may grow while frames queue up"
                             : "Renderer: the GPU took over 2 s to finish a frame; carried on without it");
    }
}

bool GlBackend::ReadPixels(CapturedFrame& out) {
    int w = 0, h = 0;
    if (!DrawableSize(w, h)) return false;
    out.width = w;
    out.height = h;
    out.rgba.resize(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
    return glGetError() == GL_NO_ERROR;
}

}  // namespace

std::unique_ptr<RenderService::Backend> CreateGlBackend(const RenderOptions& options, std::string& error) {
    auto backend = std::make_unique<GlBackend>();
    if (!backend->Init(options, error)) return nullptr;
    return backend;
}

}  // namespace Platform
