/*
 * Passes the operating system, model and device id through from the platform's system information,
 * without caching or changing them.
 */
#include "foundation/utils/DeviceUtility.h"

#include "platform/device/Application.h"

namespace ZephyrUtils {

std::string DeviceUtility::GetDeviceOs() { return Platform::SystemInfo::OperatingSystem(); }
std::string DeviceUtility::GetDeviceModel() { return Platform::SystemInfo::DeviceModel(); }
std::string DeviceUtility::GetDeviceUniqueId() { return Platform::SystemInfo::DeviceUniqueIdentifier(); }

}  // namespace ZephyrUtils
