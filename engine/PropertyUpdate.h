#pragma once

// Stores `value` in `field` and, when it differs, announces the change through `changed`.
// Returns whether it changed.
template <typename Owner, typename T>
bool updateProperty(Owner& owner, T& field, const T& value, void (Owner::*changed)()) {
    if (field == value)
        return false;
    field = value;
    emit(owner.*changed)();
    return true;
}
