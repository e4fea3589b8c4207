#pragma once
// What a recording keeps of the saved game, and how a replay puts it back: the preference
// store's values (each marked when it carries a valid check of the tamper-evident layer, so
// that it is signed again under the replay's own secret and reads the same) and the user's
// configuration keys without their secrets.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/prefs/PreferenceStore.h"
#include "platform/prefs/ProtectedPreferences.h"
#include "platform/replay/Recording.h"

namespace Platform {

/// The store's values in key order; marked protected where `checks` (may be null) verifies
/// them. Quiet: values that fail their check are taken as they are, unmarked.
std::vector<PreferenceValue> CapturePreferences(const PreferenceStore& store,
                                                const ProtectedPreferences* checks);
/// Writes the values into `store` in one batch, the protected ones through `checks`.
void RestorePreferences(std::span<const PreferenceValue> values, PreferenceStore& store,
                        ProtectedPreferences& checks);

/// A configuration text with its secrets left out: every member whose name holds "secret" or
/// ends in "key" (in any case). A text that is not a JSON object gives "" (and a warning).
std::string ConfigWithoutSecrets(std::string_view json);

}  // namespace Platform
