#pragma once

#include "speech/AudioSourceInventory.h"

// Built-in speakers (the default output) and a USB headset, with nothing playing yet.
inline AudioSourceInventory speakersAndHeadset() {
    AudioSourceInventory inventory;
    inventory.defaultDevice = QStringLiteral("speakers");
    inventory.devices = {
        {1, QStringLiteral("speakers"), QStringLiteral("Built-in Speakers"),
         QStringLiteral("speakers.monitor"), QStringLiteral("audio-speakers")},
        {2, QStringLiteral("headset"), QStringLiteral("USB Headset"), QStringLiteral("headset.monitor"),
         QStringLiteral("audio-headset")},
    };
    return inventory;
}
