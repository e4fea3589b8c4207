#include "platform/debug/DebugPanel.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <exception>

#include "platform/core/Console.h"
#include "platform/core/Time.h"
#include "platform/render/RenderService.h"

namespace Platform {

namespace {

struct Registry {
    std::vector<DebugOption> options;  // registration order
    uint64_t nextId = 1;
};
Registry& Options() {
    static Registry r;
    return r;
}

uint64_t Add(DebugOption option) {
    Registry& r = Options();
    option.id = r.nextId++;
    r.options.push_back(std::move(option));
    return r.options.back().id;
}

DebugOption* FindOption(std::string_view category, std::string_view name) {
    for (DebugOption& o : Options().options)
        if (o.category == category && o.name == name) return &o;
    return nullptr;
}

// Option callbacks are game code: a throw is reported, not passed into the frame loop.
template <class Fn>
bool Guarded(const DebugOption& o, Fn&& fn) {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        Console::Exception("Debug option '" + o.category + "/" + o.name + "' failed: " + e.what());
    } catch (...) {
        Console::Exception("Debug option '" + o.category + "/" + o.name + "' failed");
    }
    return false;
}

std::string Shown(const DebugOption& o) {
    std::string out;
    if (o.kind == DebugOptionKind::Text && o.text) Guarded(o, [&] { out = o.text(); });
    if (o.kind == DebugOptionKind::Int && o.getInt) Guarded(o, [&] { out = std::to_string(o.getInt()); });
    return out;
}

}  // namespace

// --- Registry ---------------------------------------------------------------------------------

uint64_t DebugOptionRegistry::AddText(std::string category, std::string name,
                                      std::function<std::string()> value, int sortOrder) {
    DebugOption o;
    o.category = std::move(category);
    o.name = std::move(name);
    o.kind = DebugOptionKind::Text;
    o.sortOrder = sortOrder;
    o.text = std::move(value);
    return Add(std::move(o));
}

uint64_t DebugOptionRegistry::AddInt(std::string category, std::string name, std::function<int()> get,
                                     std::function<void(int)> set, int sortOrder) {
    DebugOption o;
    o.category = std::move(category);
    o.name = std::move(name);
    o.kind = DebugOptionKind::Int;
    o.sortOrder = sortOrder;
    o.getInt = std::move(get);
    o.setInt = std::move(set);
    return Add(std::move(o));
}

uint64_t DebugOptionRegistry::AddButton(std::string category, std::string name, std::function<void()> action,
                                        int sortOrder) {
    DebugOption o;
    o.category = std::move(category);
    o.name = std::move(name);
    o.kind = DebugOptionKind::Button;
    o.sortOrder = sortOrder;
    o.action = std::move(action);
    return Add(std::move(o));
}

bool DebugOptionRegistry::Remove(uint64_t id) {
    return std::erase_if(Options().options, [id](const DebugOption& o) { return o.id == id; }) > 0;
}

void DebugOptionRegistry::Clear() { Options().options.clear(); }

std::vector<DebugOptionRegistry::Category> DebugOptionRegistry::Categories() {
    std::vector<Category> out;
    for (const DebugOption& o : Options().options) {
        auto it =
            std::find_if(out.begin(), out.end(), [&](const Category& c) { return c.name == o.category; });
        if (it == out.end()) {
            out.push_back({o.category, {}});
            it = out.end() - 1;
        }
        it->options.push_back(o);
    }
    for (Category& c : out)
        std::stable_sort(c.options.begin(), c.options.end(), [](const DebugOption& a, const DebugOption& b) {
            return a.sortOrder < b.sortOrder;
        });
    return out;
}

bool DebugOptionRegistry::Press(std::string_view category, std::string_view name) {
    DebugOption* o = FindOption(category, name);
    if (!o || o->kind != DebugOptionKind::Button || !o->action) {
        Console::Error("Debug options: no button '" + std::string(category) + "/" + std::string(name) + "'");
        return false;
    }
    const DebugOption copy = *o;  // the action may remove options
    return Guarded(copy, [&] { copy.action(); });
}

bool DebugOptionRegistry::SetInt(std::string_view category, std::string_view name, int value) {
    DebugOption* o = FindOption(category, name);
    if (!o || o->kind != DebugOptionKind::Int || !o->setInt) {
        Console::Error("Debug options: no editable number '" + std::string(category) + "/" +
                       std::string(name) + "'");
        return false;
    }
    const DebugOption copy = *o;
    return Guarded(copy, [&] { copy.setInt(value); });
}

std::optional<std::string> DebugOptionRegistry::Read(std::string_view category, std::string_view name) {
    const DebugOption* o = FindOption(category, name);
    if (!o || o->kind == DebugOptionKind::Button) return std::nullopt;
    return Shown(*o);
}

// --- Panel ------------------------------------------------------------------------------------

DebugPanel::DebugPanel() { Engine::Get().GetService<InputService>(); }

DebugPanel::~DebugPanel() {
    if (Engine* e = Engine::TryGet()) {
        if (RenderService* r = e->TryGetService<RenderService>()) {
            r->RemoveOverlay(_overlayId);
            r->RemoveEventHook(_hookId);
        }
    }
    if (_imgui) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
    }
}

DebugPanel& DebugPanel::Get() { return Engine::Get().GetService<DebugPanel>(); }

void DebugPanel::SetVisible(bool visible) {
    if (visible == _visible) return;
    _visible = visible;
    _visibilityChanged.Raise(visible);
}

void DebugPanel::AttachToRenderer() {
    if (_imgui || _overlayId) return;
    RenderService* render = Engine::Get().TryGetService<RenderService>();
    if (!render || !render->HasGpu()) return;
    auto* window = static_cast<SDL_Window*>(render->NativeWindow());
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no imgui.ini next to the game
    io.FontGlobalScale = 1.5f;
    ImGui::StyleColorsDark();
    const char* glsl = epoxy_is_desktop_gl() ? "#version 330 core" : "#version 300 es";
    if (!ImGui_ImplSDL2_InitForOpenGL(window, render->NativeContext()) || !ImGui_ImplOpenGL3_Init(glsl)) {
        Console::Error("Debug panel: Dear ImGui did not start; the panel is not drawn");
        ImGui::DestroyContext();
        _overlayId = -1;
        return;
    }
    _imgui = true;
    _overlayId = render->AddOverlay([this] { Draw(); });
    _hookId = render->AddEventHook([this](const void* raw) {
        if (!_visible) return false;
        const auto* e = static_cast<const SDL_Event*>(raw);
        ImGui_ImplSDL2_ProcessEvent(e);
        const ImGuiIO& io = ImGui::GetIO();
        switch (e->type) {
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
            case SDL_MOUSEMOTION:
            case SDL_MOUSEWHEEL:
            case SDL_FINGERDOWN:
            case SDL_FINGERUP:
            case SDL_FINGERMOTION:
                return io.WantCaptureMouse;
            case SDL_TEXTINPUT:
                return io.WantCaptureKeyboard;
            default:
                return false;  // keys still reach the game (the toggle keys among them)
        }
    });
}

void DebugPanel::OnPlatformEvents() {
    AttachToRenderer();
    InputService& input = Engine::Get().GetService<InputService>();
    bool toggle = false;
    for (KeyCode k : _toggleKeys) toggle = toggle || input.KeyDown(k);
    const int fingers = input.RawFingerCount();
    if (fingers >= 3 && _lastFingers < 3 && input.RawFingersPressedThisFrame() > 0) toggle = true;
    _lastFingers = fingers;
    if (toggle) Toggle();
}

void DebugPanel::Draw() {
    if (!_visible || !_imgui) return;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + 10, viewport->WorkPos.y + 10),
                            ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x - 20, viewport->WorkSize.y * 0.6f),
                             ImGuiCond_FirstUseEver);
    bool open = true;
    if (ImGui::Begin("Debug", &open)) {
        if (ImGui::BeginTabBar("tabs")) {
            if (ImGui::BeginTabItem("Options")) {
                for (const auto& category : DebugOptionRegistry::Categories()) {
                    if (!ImGui::CollapsingHeader(category.name.c_str(), ImGuiTreeNodeFlags_DefaultOpen))
                        continue;
                    ImGui::PushID(category.name.c_str());
                    for (const DebugOption& o : category.options) {
                        ImGui::PushID(static_cast<int>(o.id));
                        switch (o.kind) {
                            case DebugOptionKind::Text:
                                ImGui::TextDisabled("%s", o.name.c_str());
                                ImGui::TextWrapped("%s", Shown(o).c_str());
                                break;
                            case DebugOptionKind::Int: {
                                int value = 0;
                                if (o.getInt) Guarded(o, [&] { value = o.getInt(); });
                                if (o.setInt) {
                                    if (ImGui::InputInt(o.name.c_str(), &value, 1, 10,
                                                        ImGuiInputTextFlags_EnterReturnsTrue))
                                        Guarded(o, [&] { o.setInt(value); });
                                } else {
                                    ImGui::Text("%s: %d", o.name.c_str(), value);
                                }
                                break;
                            }
                            case DebugOptionKind::Button:
                                if (ImGui::Button(o.name.c_str()) && o.action)
                                    Guarded(o, [&] { o.action(); });
                                break;
                        }
                        ImGui::PopID();
                    }
                    ImGui::PopID();
                }
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Renderer")) {
                RenderService& r = RenderService::Get();
                const RenderStats& s = r.Stats();
                ImGui::TextWrapped("%s", r.GpuDescription().c_str());
                ImGui::Text("Screen %d x %d, %.0f dpi", Screen::Width(), Screen::Height(), Screen::Dpi());
                ImGui::Text("Frame %.2f ms", Time::UnscaledDeltaTime() * 1000.0f);
                ImGui::Text("Objects %d (culled %d), batches %d", s.objectsSubmitted, s.objectsCulled,
                            s.batches);
                ImGui::Text("Draw calls %d (UI %d), UI vertices %d", s.drawCalls, s.uiDrawCalls,
                            s.uiVertices);
                ImGui::Text("CPU: build %.0f us, submit %.0f us, present %.0f us", s.buildMicroseconds,
                            s.submitMicroseconds, s.presentMicroseconds);
                bool vsync = r.VSync();
                if (ImGui::Checkbox("Vertical sync", &vsync)) r.SetVSync(vsync);
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
    }
    ImGui::End();
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (!open) SetVisible(false);
}

}  // namespace Platform
