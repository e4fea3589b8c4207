/*
 * Gives each Object a slot in one process-wide table and a handle made of slot index and
 * generation, so that a handle kept after destruction can be told from one to the slot's next
 * owner.
 */
#include "platform/core/Object.h"

#include <cassert>
#include <vector>

namespace Platform {

namespace {
struct Slot {
    Object* object = nullptr;
    uint32_t generation = 1;
};
struct HandleTable {
    std::vector<Slot> slots{Slot{}};  // slot 0 is the null handle
    std::vector<uint32_t> free;
};
HandleTable& Table() {
    static HandleTable table;
    return table;
}
}  // namespace

Object::Object() {
    static uint64_t lastSerial = 0;
    _serial = ++lastSerial;
    HandleTable& t = Table();
    uint32_t index;
    if (!t.free.empty()) {
        index = t.free.back();
        t.free.pop_back();
    } else {
        // The null slot is already in the table, so a new index is at least 1.
        index = static_cast<uint32_t>(t.slots.size());
        t.slots.push_back({});
    }
    t.slots[index].object = this;
    _handle = {index, t.slots[index].generation};
}

Object::~Object() {
    HandleTable& t = Table();
    Slot& slot = t.slots[_handle.index];
    assert(slot.object == this);
    slot.object = nullptr;
    // Makes old handles stale before the slot is reused: {5, 1} no longer matches once slot 5 is
    // at generation 2.
    ++slot.generation;
    t.free.push_back(_handle.index);
}

Object* Object::Resolve(Handle handle) {
    if (handle.index == 0) return nullptr;
    const HandleTable& t = Table();
    if (handle.index >= t.slots.size()) return nullptr;
    const Slot& slot = t.slots[handle.index];
    return slot.generation == handle.generation ? slot.object : nullptr;
}

}  // namespace Platform
