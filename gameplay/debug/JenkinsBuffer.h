#pragma once
// What this build is: stamped in when it is built (see gameplay/CMakeLists.txt). The item
// name, build number and build parameters come from the build's settings (a CI passes them
// as cache variables); the revision and the date are read from the checkout at build time.

namespace Brawnfield {

struct JenkinsBuffer {
    /// "BrawnfieldAndroid" unless the build sets BRAWN_ITEM_NAME.
    static const char* const ItemName;
    /// "47" unless the build sets BRAWN_BUILD_NUMBER.
    static const char* const BuildNumber;
    /// Comma-separated "Name: value" pairs (BRAWN_BUILD_PARAMETERS).
    static const char* const BuildParameters;
    /// The version-control revision built ("-modified" when the checkout had changes;
    /// "unknown" outside a checkout).
    static const char* const Revision;
    /// The UTC day of the build, "2026-12-24".
    static const char* const BuildDate;
};

}  // namespace Brawnfield
