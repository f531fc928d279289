#pragma once

#include <QCoro/QCoroTask>
#include <QDBusAbstractAdaptor>
#include <QObject>
#include <QString>
#include <QVariantMap>

// One program per desktop session. The first to start owns a name on the session bus and offers
// the freedesktop Application interface there; a later start asks it to show its panel and ends.
// Without a session bus there is no telling, so both run (and the log says so).
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The bus name, after the desktop file zazizeru.desktop (a bus name needs a dotted prefix).
    static inline const QString kServiceName = QStringLiteral("ru.zazizeru.Zazizeru");
    static inline const QString kObjectPath = QStringLiteral("/ru/zazizeru/Zazizeru");

    enum class Outcome {
        First,    // this process runs the program and answers later starts
        Handed,   // another one was asked to show itself; this one should end
        Separate, // no bus, or an owner that does not answer: this one runs on its own
    };

    explicit SingleInstance(QObject* parent = nullptr);

    // Nothing here blocks on the bus: the calls are awaited.
    QCoro::Task<Outcome> claim();

signals:
    // A later start asked for the panel.
    void activationRequested();
};

// What the bus sees at kObjectPath.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationAdaptor(SingleInstance* owner);

public slots:
    void Activate(const QVariantMap& platformData);

private:
    SingleInstance* m_owner;
};
