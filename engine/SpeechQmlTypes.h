#pragma once

#include "speech/AudioSourceModel.h"

#include <QObject>
#include <QtQml/qqml.h>

// The audio capture owns the list of sources the main view and the settings pick from.
struct AudioSourceModelForeign {
    Q_GADGET
    QML_FOREIGN(AudioSourceModel)
    QML_NAMED_ELEMENT(AudioSourceModel)
    QML_UNCREATABLE("The sources belong to the audio capture")
};
