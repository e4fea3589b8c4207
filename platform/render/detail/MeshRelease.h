#pragma once
// How a renderer learns that a mesh is gone, so that it frees the mesh's GPU copy at once
// instead of waiting until the copy has gone unused for a while.

#include <cstdint>
#include <vector>

namespace Platform::detail {

/// While at least one renderer listens, destroyed meshes leave their id for it to collect.
void ListenForMeshReleases(bool listen);
/// The ids of meshes destroyed since the last call (`out` is replaced). Any thread may
/// destroy a mesh; collect from the render thread.
void TakeReleasedMeshes(std::vector<uint64_t>& out);

}  // namespace Platform::detail
