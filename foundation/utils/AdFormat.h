#pragma once

namespace ZephyrUtils {

/// Kinds of ad the session reporting files watched ads by.
enum class AdFormat { None = 0, Banner = 1, Interstitial = 2, RewardedVideo = 3, Native = 4 };

}  // namespace ZephyrUtils
