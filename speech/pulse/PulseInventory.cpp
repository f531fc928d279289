/*
 * Gathers one snapshot of the default output, the output devices and the playing streams. `begin`
 * sends three queries at once, their callbacks fill one shared inventory, and each query counts
 * itself answered once it ends. When the last one ends, `answered` releases the operations and
 * runs the stored `finished` callback. `cancel` drops any queries still in flight and resets the
 * count, so a new `begin`, the destructor or a failed send never leaves an operation referenced.
 */
#include "speech/pulse/PulseInventory.h"

#include <utility>

namespace {

// The library may return null for a missing name; that becomes an empty QString.
QString paText(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

// A missing property list and a missing key both give an empty string.
QString property(const pa_proplist* properties, const char* key) {
    return properties ? paText(pa_proplist_gets(properties, key)) : QString();
}

} // namespace

PulseInventory::~PulseInventory() {
    cancel();
}

bool PulseInventory::begin(pa_context* context, std::function<void()> finished) {
    // Cancelling first stops an earlier gathering from writing into the fresh inventory or calling
    // the old callback.
    cancel();
    m_inventory = AudioSourceInventory();
    m_finished = std::move(finished);
    m_operations[0] = pa_context_get_server_info(context, &PulseInventory::onServer, this);
    m_operations[1] = pa_context_get_sink_info_list(context, &PulseInventory::onDevice, this);
    m_operations[2] = pa_context_get_sink_input_info_list(context, &PulseInventory::onStream, this);
    // If any of the three could not be sent, `cancel` drops the ones that were, and the count
    // stays 0, so `isRunning` reports false.
    if (!m_operations[0] || !m_operations[1] || !m_operations[2]) {
        cancel();
        return false;
    }
    m_pending = 3;
    return true;
}

AudioSourceInventory PulseInventory::take() {
    return std::exchange(m_inventory, AudioSourceInventory());
}

void PulseInventory::cancel() {
    for (pa_operation*& operation : m_operations) {
        if (!operation)
            continue;
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
        operation = nullptr;
    }
    m_pending = 0;
}

void PulseInventory::onServer(pa_context*, const pa_server_info* info, void* self) {
    auto* me = static_cast<PulseInventory*>(self);
    if (info)
        me->m_inventory.defaultDevice = paText(info->default_sink_name);
    me->answered();
}

void PulseInventory::onDevice(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* me = static_cast<PulseInventory*>(self);
    // A non-zero `eol` ends the list, whether normally or with an error; both count as an answer,
    // so a failed query still lets the gathering finish.
    if (eol != 0) {
        me->answered();
        return;
    }
    me->m_inventory.devices.append(AudioOutputDevice{
        info->index,
        paText(info->name),
        paText(info->description),
        paText(info->monitor_source_name),
        property(info->proplist, PA_PROP_DEVICE_ICON_NAME),
    });
}

void PulseInventory::onStream(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
    auto* me = static_cast<PulseInventory*>(self);
    // Same end-of-list rule as for devices: this query counts as answered on any non-zero `eol`.
    if (eol != 0) {
        me->answered();
        return;
    }
    const QString binary = property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    QString name = property(info->proplist, PA_PROP_APPLICATION_NAME);
    if (name.isEmpty())
        name = binary;
    // A stream nobody can name cannot be chosen or found again.
    if (name.isEmpty())
        return;
    me->m_inventory.streams.append(PlayingStream{
        info->index,
        info->sink,
        name,
        binary,
        property(info->proplist, PA_PROP_APPLICATION_ICON_NAME),
        info->corked != 0,
    });
}

void PulseInventory::answered() {
    // With three queries, only the third answer gets past this point; the first two only decrement
    // the count.
    if (--m_pending > 0)
        return;
    // All three operations are non-null here, because the count is only set after all three were
    // sent.
    for (pa_operation*& operation : m_operations) {
        pa_operation_unref(operation);
        operation = nullptr;
    }
    // Taken out first: it may begin the next gathering with a callback of its own.
    if (std::function<void()> finished = std::exchange(m_finished, nullptr))
        finished();
}
