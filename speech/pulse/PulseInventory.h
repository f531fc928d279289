#pragma once

#include "speech/AudioSourceInventory.h"

#include <functional>
#include <pulse/pulseaudio.h>

// Gathers the default output, the output devices and the playing streams from three queries sent
// together. Runs on the library's thread with the main loop's lock held; `finished` is called
// there once all three have answered, and may begin the next gathering at once.
class PulseInventory {
public:
    PulseInventory() = default;
    ~PulseInventory();
    PulseInventory(const PulseInventory&) = delete;
    PulseInventory& operator=(const PulseInventory&) = delete;

    // False when the queries cannot be sent (the connection is gone).
    bool begin(pa_context* context, std::function<void()> finished);
    bool isRunning() const { return m_pending > 0; }
    AudioSourceInventory take();
    // Drops the queries still running; their answers are never delivered.
    void cancel();

private:
    static void onServer(pa_context* context, const pa_server_info* info, void* self);
    static void onDevice(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void onStream(pa_context* context, const pa_sink_input_info* info, int eol, void* self);
    void answered();

    AudioSourceInventory m_inventory;
    pa_operation* m_operations[3] = {nullptr, nullptr, nullptr};
    int m_pending = 0;
    std::function<void()> m_finished;
};
