#include "devices/ReplyDevice.h"

#include <mutex>
#include <set>

namespace {

// PAPPL keeps one data pointer per device, whatever its scheme: a device is
// one of ours only when that pointer is a live device of ours.
std::mutex g_devicesLock;
std::set<ReplyDevice*> g_devices;

}  // namespace

ReplyDevice* ReplyDevice::Of(pappl_device_t* device)
{
    if (device == nullptr) {
        return nullptr;
    }
    auto* candidate = static_cast<ReplyDevice*>(papplDeviceGetData(device));
    std::lock_guard<std::mutex> hold(g_devicesLock);
    return g_devices.count(candidate) != 0 ? candidate : nullptr;
}

ReplyDevice::ReplyDevice()
{
    std::lock_guard<std::mutex> hold(g_devicesLock);
    g_devices.insert(this);
}

ReplyDevice::~ReplyDevice()
{
    std::lock_guard<std::mutex> hold(g_devicesLock);
    g_devices.erase(this);
}
