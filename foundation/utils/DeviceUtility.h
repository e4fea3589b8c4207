#pragma once
// Device texts as the platform reports them.

#include <string>

namespace ZephyrUtils {

class DeviceUtility {
public:
    static std::string GetDeviceOs();
    static std::string GetDeviceModel();
    /// The device's id: "android_id" on a phone; on the desktop a random per-installation id
    /// kept in the data folder (it reveals nothing about the machine).
    static std::string GetDeviceUniqueId();
};

}  // namespace ZephyrUtils
