#pragma once
// Every scene object and component is an Object with a generation-checked handle.
// Ref<T> is the weak reference to keep across frames: it reads as null once the object
// is destroyed, even if its memory slot is reused.

#include <cassert>
#include <cstdint>
#include <string>
#include <type_traits>

namespace Platform {

struct Handle {
    uint32_t index = 0;  // 0 is the null handle
    uint32_t generation = 0;
    explicit operator bool() const { return index != 0; }
    friend bool operator==(Handle, Handle) = default;
};

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Handle GetHandle() const { return _handle; }
    /// Increases with every object made in the process: a stable order of creation (handle
    /// slots are reused, so handles do not give one).
    uint64_t CreationSerial() const { return _serial; }
    /// True between Destroy() and the end of the frame, when the object is really freed.
    bool IsDestroying() const { return _destroying; }

    /// Looks an object up by handle; null when it has been destroyed. Cheap (one table read).
    static Object* Resolve(Handle handle);

protected:
    bool _destroying = false;
    friend class Engine;
    friend class GameObject;

private:
    Handle _handle;
    uint64_t _serial;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) : _handle(object ? object->GetHandle() : Handle{}) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : _handle(other.GetHandle()) {}

    /// The object, or null once it has been destroyed. Transient: do not store the pointer.
    T* Get() const { return static_cast<T*>(Object::Resolve(_handle)); }
    T* operator->() const { return Get(); }
    /// Asserts that the object is alive; check the ref (or Get()) first where it may not be.
    T& operator*() const {
        T* object = Get();
        assert(object && "dereferencing a null or stale Ref");
        return *object;
    }
    explicit operator bool() const { return Get() != nullptr; }
    /// Alive and not scheduled for destruction at the end of this frame.
    bool IsAlive() const {
        T* p = Get();
        return p && !p->IsDestroying();
    }
    Handle GetHandle() const { return _handle; }
    void Reset() { _handle = {}; }

    /// The same object (by handle: two stale refs to different objects differ).
    friend bool operator==(const Ref& a, const Ref& b) { return a._handle == b._handle; }
    /// What the ref reads as: a stale ref equals nullptr.
    friend bool operator==(const Ref& a, const T* b) { return a.Get() == b; }

private:
    Handle _handle;
};

/// Upcast/downcast a Ref; null when the object is not a U.
template <class U, class T>
Ref<U> RefCast(const Ref<T>& ref) {
    return Ref<U>(dynamic_cast<U*>(ref.Get()));
}

}  // namespace Platform
