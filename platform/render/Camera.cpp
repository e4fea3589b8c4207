/*
 * Turns each camera's transform and lens settings into view and projection matrices and picking
 * rays, and carries ambient, fog and sky values to the render service. Cameras and lights join
 * that service's lists in OnEnable and leave them in OnDisable; Camera::Main and AllCameras read
 * the camera list from there. The static RenderSettings calls all work on one shared record, which
 * EnvironmentSettings overwrites with its own fields when it is enabled.
 */
#include "platform/render/Camera.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/Console.h"
#include "platform/input/Input.h"
#include "platform/render/Material.h"
#include "platform/render/RenderService.h"
#include "platform/render/Renderers.h"

namespace Platform {

namespace {
// The numbers repeat the enumerators' positions in Camera.h, so reordering or adding one there
// needs the same edit here.
constexpr EnumName kClearNames[] = {{"Skybox", 0}, {"SolidColor", 1}, {"Depth", 2}, {"Nothing", 3}};
constexpr EnumName kLightTypeNames[] = {{"Directional", 0}, {"Point", 1}, {"Spot", 2}};

// Looked up afresh on each call, so no reference outlives an engine. With no engine running, reads
// and writes go to a static record, and nothing here copies its values into an engine started
// later.
RenderSettingsData& SettingsData() {
    if (Engine* e = Engine::TryGet()) return e->GetService<RenderService>().Settings();
    static RenderSettingsData fallback;
    return fallback;
}
}  // namespace

// The argument's value is unused; its type alone selects the table.
std::span<const EnumName> EnumNames(CameraClearFlags) { return kClearNames; }
std::span<const EnumName> EnumNames(LightType) { return kLightTypeNames; }

// --- Camera -----------------------------------------------------------------------------------

Camera* Camera::Main() {
    const std::vector<Camera*>& cameras = RenderService::Get().Cameras();
    // The first match in the service's order wins; depth plays no part here.
    for (Camera* c : cameras)
        if (c->GetGameObject().CompareTag("MainCamera")) return c;
    return cameras.empty() ? nullptr : cameras.front();
}

std::vector<Camera*> Camera::AllCameras() {
    // Sorts a copy, so the service's own list keeps its order. The sort is stable: cameras of
    // equal depth stay in list order.
    std::vector<Camera*> cameras = RenderService::Get().Cameras();
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](const Camera* a, const Camera* b) { return a->Depth() < b->Depth(); });
    return cameras;
}

void Camera::SetFieldOfView(float degrees) {
    // Written as a negated range so that NaN is refused too. At 0 or 180 degrees the half-angle
    // tangent is zero or unbounded, and the projection breaks down.
    if (!(degrees > 0.0f && degrees < 180.0f)) {
        Console::Error("Camera: field of view " + std::to_string(degrees) +
                       " must be between 0 and 180 degrees; kept " + std::to_string(_fieldOfView));
        return;
    }
    _fieldOfView = degrees;
}

void Camera::SetClipPlanes(float nearPlane, float farPlane) {
    // Both planes are checked before either is stored, so a refused call leaves the old pair
    // whole. NaN fails these tests as well.
    if (!(nearPlane > 0.0f) || !(farPlane > nearPlane)) {
        Console::Error("Camera: clip planes need 0 < near < far; kept " + std::to_string(_near) + " .. " +
                       std::to_string(_far));
        return;
    }
    _near = nearPlane;
    _far = farPlane;
}

float Camera::Aspect() const {
    // A height of zero, as a minimised window may report, counts as 1 to avoid dividing by zero.
    return static_cast<float>(Screen::Width()) / static_cast<float>(std::max(1, Screen::Height()));
}

Mat4 Camera::ViewMatrix() const {
    const Transform& t = GetTransform();
    // The object's scale is left out on purpose of the matrix: only position and rotation place
    // the camera, so a scaled parent does not stretch the picture.
    const Mat4 world = glm::translate(Mat4(1.0f), t.Position()) * glm::mat4_cast(t.Rotation());
    return glm::inverse(world);
}

Mat4 Camera::ProjectionMatrix() const {
    const float aspect = Aspect();
    // Left-handed with clip depth from -1 to 1, matching a camera that looks along +Z. With size 5
    // and aspect 2 the orthographic view spans -10..10 across and -5..5 up.
    if (_orthographic)
        return glm::orthoLH_NO(-_orthographicSize * aspect, _orthographicSize * aspect, -_orthographicSize,
                               _orthographicSize, _near, _far);
    return glm::perspectiveLH_NO(glm::radians(_fieldOfView), aspect, _near, _far);
}

Vec3 Camera::WorldToViewportPoint(Vec3 world) const {
    const Vec4 view = ViewMatrix() * Vec4(world, 1.0f);
    const Vec4 clip = ProjectionMatrix() * view;
    const float w = std::fabs(clip.w) > 1e-9f ? clip.w : 1e-9f;
    // Maps -1..1 to 0..1. The z returned is view distance, not buffer depth, and is negative
    // behind the camera, where perspective x and y come out mirrored.
    return {clip.x / w * 0.5f + 0.5f, clip.y / w * 0.5f + 0.5f, view.z};
}

Vec3 Camera::WorldToScreenPoint(Vec3 world) const {
    const Vec3 v = WorldToViewportPoint(world);
    return {v.x * static_cast<float>(Screen::Width()), v.y * static_cast<float>(Screen::Height()), v.z};
}

Vec3 Camera::ScreenToWorldPoint(Vec3 screen) const {
    // Undoes the viewport mapping: x = 600 on a screen 800 wide gives 0.5.
    const float nx = screen.x / static_cast<float>(Screen::Width()) * 2.0f - 1.0f;
    const float ny = screen.y / static_cast<float>(Screen::Height()) * 2.0f - 1.0f;
    Vec3 view;
    if (_orthographic) {
        view = {nx * _orthographicSize * Aspect(), ny * _orthographicSize, screen.z};
    } else {
        const float tanHalf = std::tan(glm::radians(_fieldOfView) * 0.5f);
        // The visible half height grows with distance. At 90 degrees and 10 units away it is 10,
        // so ny = 0.5 lies 5 units up; the orthographic branch ignores distance.
        view = {nx * tanHalf * Aspect() * screen.z, ny * tanHalf * screen.z, screen.z};
    }
    const Transform& t = GetTransform();
    return t.Position() + t.Rotation() * view;
}

Ray Camera::ScreenPointToRay(Vec2 screen) const {
    // The ray starts on the near plane rather than at the camera, which also gives parallel rays
    // in orthographic mode.
    const Vec3 nearPoint = ScreenToWorldPoint({screen, _near});
    const Vec3 farPoint = ScreenToWorldPoint({screen, _far});
    return {nearPoint, glm::normalize(farPoint - nearPoint)};
}

void Camera::Fields(FieldVisitor& f) {
    // Visited values bypass the setters, so the same limits are tested again after the fields
    // concerned have been visited.
    f.Field("fieldOfView", _fieldOfView);
    if (!(_fieldOfView > 0.0f && _fieldOfView < 180.0f)) f.Fail("fieldOfView must be between 0 and 180");
    f.Field("nearClipPlane", _near);
    f.Field("farClipPlane", _far);
    if (!(_near > 0.0f) || !(_far > _near)) f.Fail("clip planes need 0 < near < far");
    f.Field("orthographic", _orthographic);
    f.Field("orthographicSize", _orthographicSize);
    f.Field("clearFlags", _clearFlags);
    f.Field("backgroundColor", _background);
    f.Field("depth", _depth);
    f.Field("cullingMask", _cullingMask);
}

// The service lists raw pointers, so each registration must be undone in OnDisable.
void Camera::OnEnable() { RenderService::Get().Register(this); }
void Camera::OnDisable() { RenderService::Get().Unregister(this); }

// --- Light ------------------------------------------------------------------------------------

void Light::SetType(LightType t) {
    _type = t;
    // A disabled light stays quiet here because OnEnable makes the same check.
    if (t != LightType::Directional && IsActiveAndEnabled())
        Console::Warning("Light '" + GetGameObject().Name() + "': only directional lights are drawn");
}

Vec3 Light::Direction() const { return glm::normalize(GetTransform().Rotation() * Vectors::Forward); }

void Light::Fields(FieldVisitor& f) {
    f.Field("lightType", _type);
    f.Field("color", _color);
    f.Field("intensity", _intensity);
    if (_intensity < 0.0f) f.Fail("intensity must not be negative");
}

void Light::OnEnable() {
    if (_type != LightType::Directional)
        Console::Warning("Light '" + GetGameObject().Name() + "': only directional lights are drawn");
    // Registers whatever the type, so a later SetType needs no new registration.
    RenderService::Get().Register(this);
}
void Light::OnDisable() { RenderService::Get().Unregister(this); }

// --- RenderSettings ---------------------------------------------------------------------------

Color RenderSettings::AmbientLight() { return SettingsData().ambientLight; }
void RenderSettings::SetAmbientLight(Color c) { SettingsData().ambientLight = c; }
bool RenderSettings::Fog() { return SettingsData().fog; }
void RenderSettings::SetFog(bool on) { SettingsData().fog = on; }
Color RenderSettings::FogColor() { return SettingsData().fogColor; }
void RenderSettings::SetFogColor(Color c) { SettingsData().fogColor = c; }
float RenderSettings::FogStartDistance() { return SettingsData().fogStart; }
float RenderSettings::FogEndDistance() { return SettingsData().fogEnd; }
void RenderSettings::SetFogDistances(float start, float end) {
    // Equal distances are refused too, since a ramp of no length has no slope.
    if (!(end > start)) {
        Console::Error("RenderSettings: fog end (" + std::to_string(end) + ") must be beyond its start (" +
                       std::to_string(start) + "); fog distances kept");
        return;
    }
    SettingsData().fogStart = start;
    SettingsData().fogEnd = end;
}
std::shared_ptr<Material> RenderSettings::Skybox() { return SettingsData().skybox; }
void RenderSettings::SetSkybox(std::shared_ptr<Material> material) {
    // Only a warning: the material is still stored. Null skips the check and removes the sky.
    if (material && material->Shader() != ShaderType::SkyGradient)
        Console::Warning("RenderSettings: sky material '" + material->Name() +
                         "' is not a SkyGradient material; its colour fills the sky");
    SettingsData().skybox = std::move(material);
}
void RenderSettings::Reset() { SettingsData() = RenderSettingsData{}; }

void EnvironmentSettings::Fields(FieldVisitor& f) {
    f.Field("ambientLight", _data.ambientLight);
    f.Field("fog", _data.fog);
    f.Field("fogColor", _data.fogColor);
    f.Field("fogStart", _data.fogStart);
    f.Field("fogEnd", _data.fogEnd);
    if (!(_data.fogEnd > _data.fogStart)) f.Fail("fogEnd must be beyond fogStart");
    f.Field("skybox", _data.skybox);
    // Remembered so that OnEnable leaves the current sky alone when the scene names none.
    _hasSkybox = _data.skybox != nullptr;
}

void EnvironmentSettings::OnEnable() {
    RenderSettings::SetAmbientLight(_data.ambientLight);
    RenderSettings::SetFog(_data.fog);
    RenderSettings::SetFogColor(_data.fogColor);
    // Goes through the setter, so a bad pair is logged and the previous distances stay.
    RenderSettings::SetFogDistances(_data.fogStart, _data.fogEnd);
    if (_hasSkybox) RenderSettings::SetSkybox(_data.skybox);
}

// --- Registration -----------------------------------------------------------------------------

void RegisterRenderComponents() {
    // These strings are the names templates use, so renaming one breaks data that mentions it.
    ComponentRegistry::Register<MeshFilter>("MeshFilter");
    ComponentRegistry::Register<MeshRenderer>("MeshRenderer");
    ComponentRegistry::Register<SkinnedMeshRenderer>("SkinnedMeshRenderer");
    ComponentRegistry::Register<SpriteRenderer>("SpriteRenderer");
    ComponentRegistry::Register<TextMesh>("TextMesh");
    ComponentRegistry::Register<ParticleSystemRenderer>("ParticleSystemRenderer");
    ComponentRegistry::Register<Camera>("Camera");
    ComponentRegistry::Register<Light>("Light");
    ComponentRegistry::Register<EnvironmentSettings>("EnvironmentSettings");
}

}  // namespace Platform
