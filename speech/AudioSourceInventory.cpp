/*
 * Linear lookups into the inventory's device list, by stable name or by server index. Each returns
 * the first match or nullptr, and the pointer is only valid while the list is unchanged.
 */
#include "speech/AudioSourceInventory.h"

#include <algorithm>

const AudioOutputDevice* AudioSourceInventory::deviceNamed(const QString& name) const {
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&](const AudioOutputDevice& device) { return device.name == name; });
    return found == devices.end() ? nullptr : &*found;
}

const AudioOutputDevice* AudioSourceInventory::deviceAt(quint32 index) const {
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&](const AudioOutputDevice& device) { return device.index == index; });
    return found == devices.end() ? nullptr : &*found;
}
