/*
 * Keeps a process-wide list of debug options and shows them, along with renderer figures, in a
 * Dear ImGui window over the game. The panel attaches itself once the renderer has a GPU; from
 * then on it draws as a renderer overlay and sees window events through a hook, keeping those that
 * belong to it. OnPlatformEvents checks the toggle keys and the three-finger gesture. Widgets for
 * options do not run callbacks that change something directly: they send a DebugOptionUse through
 * Use, where a filter may refuse it, and on to the registry's Press or SetInt.
 */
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

// Ids start at 1 and are not handed out again, even after Clear, so a stale id can never remove a
// newer option.
struct Registry {
    std::vector<DebugOption> options;  // registration order
    uint64_t nextId = 1;
};
// Built on first use, so options can be added from static initializers in other files without
// depending on their order.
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

// With duplicate names the option registered first wins. The pointer goes into the vector, so
// adding or removing an option invalidates it.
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

// A callback that throws leaves the text empty, since the assignment is never reached; a button
// also gives an empty text.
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

// An empty `set` makes the number read-only: the panel draws it as plain text and SetInt refuses
// it.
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

// False when the id is unknown or already removed, so removing twice is harmless.
bool DebugOptionRegistry::Remove(uint64_t id) {
    return std::erase_if(Options().options, [id](const DebugOption& o) { return o.id == id; }) > 0;
}

void DebugOptionRegistry::Clear() { Options().options.clear(); }

// Returns copies, so option callbacks may change the registry while a caller walks the result.
// Categories appear in the order of their first option.
std::vector<DebugOptionRegistry::Category> DebugOptionRegistry::Categories() {
    std::vector<Category> out;
    for (const DebugOption& o : Options().options) {
        auto it =
            std::find_if(out.begin(), out.end(), [&](const Category& c) { return c.name == o.category; });
        if (it == out.end()) {
            out.push_back({o.category, {}});
            // push_back may have moved the elements, so the iterator is taken afresh.
            it = out.end() - 1;
        }
        it->options.push_back(o);
    }
    // The sort is stable: options A, B, C with sort orders 5, 0, 5 come out as B, A, C, equal
    // orders keeping their registration order.
    for (Category& c : out)
        std::stable_sort(c.options.begin(), c.options.end(), [](const DebugOption& a, const DebugOption& b) {
            return a.sortOrder < b.sortOrder;
        });
    return out;
}

// False means that there is no such button, that it has no action, or that the action threw; each
// case is reported to the console.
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
    // The setter may add or remove options, which could destroy the function while it runs; the
    // copy keeps it alive.
    const DebugOption copy = *o;
    return Guarded(copy, [&] { copy.setInt(value); });
}

// Empty for a missing option or a button. A value callback that throws still gives a string, an
// empty one, after the error is reported.
std::optional<std::string> DebugOptionRegistry::Read(std::string_view category, std::string_view name) {
    const DebugOption* o = FindOption(category, name);
    if (!o || o->kind == DebugOptionKind::Button) return std::nullopt;
    return Shown(*o);
}

// --- Panel ------------------------------------------------------------------------------------

DebugPanel::DebugPanel() { Engine::Get().GetService<InputService>(); }

// The engine or the renderer may already be gone, hence the Try lookups. The overlay and the hook
// hold a plain `this` and must be removed before the object dies; the ImGui backends shut down
// before the context they work in.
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
    // Setting the same state again raises no event. Captured fingers and buttons are kept when
    // hiding, so their release still stays away from the game.
    if (visible == _visible) return;
    _visible = visible;
    if (!visible) _panelWidth = _panelHeight = 0.0f;  // known again once drawn
    _visibilityChanged.Raise(visible);
}

// Called on every OnPlatformEvents, because the renderer may get its GPU later than the panel is
// created. Once attached, or once the start has failed, the first test ends it.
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
    // The shader version line has to suit the context: desktop OpenGL or OpenGL ES.
    const char* glsl = epoxy_is_desktop_gl() ? "#version 330 core" : "#version 300 es";
    if (!ImGui_ImplSDL2_InitForOpenGL(window, render->NativeContext()) || !ImGui_ImplOpenGL3_Init(glsl)) {
        Console::Error("Debug panel: Dear ImGui did not start; the panel is not drawn");
        ImGui::DestroyContext();
        // Any value but 0 stops further attempts, so the error is not repeated at every call.
        _overlayId = -1;
        return;
    }
    _imgui = true;
    _overlayId = render->AddOverlay([this] { Draw(); });
    _hookId = render->AddEventHook([this](const void* event) { return TakeWindowEvent(event); });
}

// Decides per window event whether it stays with the panel. A press lands on the panel when
// it falls inside the panel's window as drawn last; such a finger or mouse press keeps
// everything that follows it (moves, the release) even after leaving the panel, and a press
// elsewhere goes to the game whole. Keys always reach the game (the toggle keys among them).
bool DebugPanel::TakeWindowEvent(const void* raw) {
    const auto* e = static_cast<const SDL_Event*>(raw);
    // While visible, ImGui sees each event, including those that go on to the game; the return
    // value alone decides whether the game gets it.
    if (_visible) ImGui_ImplSDL2_ProcessEvent(e);
    switch (e->type) {
        case SDL_FINGERDOWN: {
            int w = 0, h = 0;  // fingers come normalized; the panel is in window coordinates
            // A finger at x 0.5 in a window 800 wide is tested at 400.
            SDL_GetWindowSize(static_cast<SDL_Window*>(RenderService::Get().NativeWindow()), &w, &h);
            if (!OverPanel(e->tfinger.x * static_cast<float>(w), e->tfinger.y * static_cast<float>(h)))
                return false;
            _capturedFingers.push_back(e->tfinger.fingerId);
            // Counted apart from the list, since a finger can go down and up again before
            // OnPlatformEvents looks.
            ++_capturedFingersPressed;
            return true;
        }
        case SDL_FINGERMOTION:
            return std::find(_capturedFingers.begin(), _capturedFingers.end(), e->tfinger.fingerId) !=
                   _capturedFingers.end();
        case SDL_FINGERUP:
            // True only for a finger whose press was captured, so the game sees the release of
            // each press it was given.
            return std::erase(_capturedFingers, e->tfinger.fingerId) > 0;
        case SDL_MOUSEBUTTONDOWN:
            if (e->button.which == SDL_TOUCH_MOUSEID) return false;  // the finger itself decides
            if (!OverPanel(static_cast<float>(e->button.x), static_cast<float>(e->button.y))) return false;
            // One bit per button number: the left button, number 1, sets the value 2.
            _capturedButtons |= 1u << e->button.button;
            return true;
        case SDL_MOUSEBUTTONUP: {
            // Read before the bit is cleared, or the release would always go to the game.
            const bool captured = (_capturedButtons & (1u << e->button.button)) != 0;
            _capturedButtons &= ~(1u << e->button.button);
            return captured;
        }
        case SDL_MOUSEMOTION:
            // Motion is kept only while a captured button is held; plain hovering still reaches
            // the game.
            return e->motion.which != SDL_TOUCH_MOUSEID && _capturedButtons != 0;
        case SDL_MOUSEWHEEL:
            // A wheel turn has no press to follow, so ImGui's own wish for the mouse decides.
            return _visible && ImGui::GetIO().WantCaptureMouse;
        case SDL_TEXTINPUT:
            return _visible && ImGui::GetIO().WantCaptureKeyboard;
        default:
            return false;
    }
}

// A width of 0 means not drawn since it was last shown, so nothing hits. The right and bottom
// edges are outside: at x 10 with width 300, the panel covers 10 up to but not including 310.
bool DebugPanel::OverPanel(float x, float y) const {
    return _visible && _panelWidth > 0.0f && x >= _panelX && x < _panelX + _panelWidth && y >= _panelY &&
           y < _panelY + _panelHeight;
}

void DebugPanel::OnPlatformEvents() {
    AttachToRenderer();
    InputService& input = Engine::Get().GetService<InputService>();
    bool toggle = false;
    // Keys and gesture set the same flag, so both together toggle once and do not cancel each
    // other out.
    for (KeyCode k : _toggleKeys) toggle = toggle || input.KeyDown(k);
    // Fingers on the panel never reach the game's input, but they count for the gesture.
    const int fingers = input.RawFingerCount() + static_cast<int>(_capturedFingers.size());
    const int pressed = input.RawFingersPressedThisFrame() + _capturedFingersPressed;
    _capturedFingersPressed = 0;
    // Fires as the count reaches three, not while it stays there. With two fingers on the game and
    // a new one on the panel, fingers is 3, the last count 2 and pressed 1, so it toggles; the
    // next call sees 3 and 3 and does not. The count must drop below three before it can fire
    // again.
    if (fingers >= 3 && _lastFingers < 3 && pressed > 0) toggle = true;
    _lastFingers = fingers;
    if (toggle) Toggle();
}

// Runs inside the renderer's overlay pass. The two backends must begin their frame before
// ImGui::NewFrame, which uses the input and display size they supply.
void DebugPanel::Draw() {
    if (!_visible || !_imgui) return;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Applies only when ImGui has no earlier placement, so a window the user moved stays put. No
    // settings file is kept, so each run starts here: in a work area 800 wide the panel is 780
    // wide with a margin of 10 on both sides.
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + 10, viewport->WorkPos.y + 10),
                            ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x - 20, viewport->WorkSize.y * 0.6f),
                             ImGuiCond_FirstUseEver);
    bool open = true;
    const bool expanded = ImGui::Begin("Debug", &open);
    const ImVec2 position = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    // Stored even when the window is collapsed, so that OverPanel follows it as it moves. It
    // happens before the widgets run: if one of them hides the panel, the zeros set by SetVisible
    // remain.
    _panelX = position.x, _panelY = position.y, _panelWidth = size.x, _panelHeight = size.y;
    if (expanded) {
        if (ImGui::BeginTabBar("tabs")) {
            if (ImGui::BeginTabItem("Options")) {
                for (const auto& category : DebugOptionRegistry::Categories()) {
                    if (!ImGui::CollapsingHeader(category.name.c_str(), ImGuiTreeNodeFlags_DefaultOpen))
                        continue;
                    // ImGui tells widgets apart by id; the category and the option id keep options
                    // with equal names separate.
                    ImGui::PushID(category.name.c_str());
                    for (const DebugOption& o : category.options) {
                        ImGui::PushID(static_cast<int>(o.id));
                        switch (o.kind) {
                            case DebugOptionKind::Text:
                                // Names and values are passed as arguments, never as the format,
                                // so a '%' in them is printed as it is.
                                ImGui::TextDisabled("%s", o.name.c_str());
                                ImGui::TextWrapped("%s", Shown(o).c_str());
                                break;
                            case DebugOptionKind::Int: {
                                // Read anew each frame, and shown as 0 if the getter throws.
                                int value = 0;
                                if (o.getInt) Guarded(o, [&] { value = o.getInt(); });
                                // The edit is sent on Enter or a step button, not on each typed
                                // digit, so the setter never sees half-typed numbers.
                                if (o.setInt) {
                                    if (ImGui::InputInt(o.name.c_str(), &value, 1, 10,
                                                        ImGuiInputTextFlags_EnterReturnsTrue))
                                        Use({DebugOptionUse::Kind::SetInt, category.name, o.name, value});
                                } else {
                                    ImGui::Text("%s: %d", o.name.c_str(), value);
                                }
                                break;
                            }
                            case DebugOptionKind::Button:
                                if (ImGui::Button(o.name.c_str()) && o.action)
                                    Use({DebugOptionUse::Kind::Press, category.name, o.name, 0});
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
                // Seconds to milliseconds: 0.016 is shown as 16.00.
                ImGui::Text("Frame %.2f ms", Time::UnscaledDeltaTime() * 1000.0f);
                ImGui::Text("Objects %d (culled %d), batches %d", s.objectsSubmitted, s.objectsCulled,
                            s.batches);
                ImGui::Text("Draw calls %d (UI %d), UI vertices %d", s.drawCalls, s.uiDrawCalls,
                            s.uiVertices);
                ImGui::Text("CPU: build %.0f us, submit %.0f us, present %.0f us", s.buildMicroseconds,
                            s.submitMicroseconds, s.presentMicroseconds);
                // Taken from the renderer each frame, so the box shows the state in force; a
                // change goes straight to it and does not pass the use filter.
                bool vsync = r.VSync();
                if (ImGui::Checkbox("Vertical sync", &vsync)) r.SetVSync(vsync);
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
    }
    // Needed even when Begin returned false, unlike the tab calls, whose End goes only with a true
    // Begin.
    ImGui::End();
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // The close button only clears `open`; acting on it here lets the ImGui frame finish first.
    if (!open) Use({DebugOptionUse::Kind::Close, {}, {}, 0});
}

// An empty filter lets everything through. False means the filter refused, or the option was
// missing or failed; closing returns true once allowed.
bool DebugPanel::Use(const DebugOptionUse& use) {
    if (_useFilter && !_useFilter(use)) return false;
    switch (use.kind) {
        case DebugOptionUse::Kind::Press:
            return DebugOptionRegistry::Press(use.category, use.name);
        case DebugOptionUse::Kind::SetInt:
            return DebugOptionRegistry::SetInt(use.category, use.name, use.value);
        case DebugOptionUse::Kind::Close:
            SetVisible(false);
            return true;
    }
    // Reached only by a kind outside the cases above.
    return false;
}

}  // namespace Platform
