#pragma once
// Reads the fields of a standalone asset (a material file, say) from JSON text with the
// same field readers templates use. Internal to the platform.

#include <functional>
#include <string_view>

#include "platform/core/Result.h"
#include "platform/core/Template.h"

namespace Platform::detail {

/// Parses `text` and hands a visitor positioned on its root object to `read`. Object
/// references are refused (assets stand alone). The error names `origin` and the location.
Result<bool> ReadAssetFields(std::string_view text, std::string_view origin, const std::function<void(FieldVisitor&)>& read);

}  // namespace Platform::detail
