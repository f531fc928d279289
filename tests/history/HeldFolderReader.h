#pragma once

#include "history/SessionFolder.h"
#include "history/SessionManager.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <memory>

// The folder reader of the store, held back until the test lets it go: before reading the
// folder, or (readFirst) after reading it and before handing the result over.
class HeldFolderReader {
public:
    explicit HeldFolderReader(bool readFirst = false)
        : m_state(std::make_shared<State>()) {
        m_state->readFirst = readFirst;
    }
    ~HeldFolderReader() { release(); } // never leave a worker waiting

    // The worker shares the state, so it may outlive this object.
    SessionManager::FolderReader function() const {
        return [state = m_state](const QString& directory) {
            state->offGuiThread = QThread::currentThread() != QCoreApplication::instance()->thread();
            if (!state->readFirst)
                state->gate.acquire();
            auto sessions = SessionFolder::readAll(directory);
            state->read.release();
            if (state->readFirst)
                state->gate.acquire();
            return sessions;
        };
    }
    void waitUntilRead() { m_state->read.acquire(); }
    void release() {
        if (!m_state->released.exchange(true))
            m_state->gate.release();
    }
    bool ranOffTheGuiThread() const { return m_state->offGuiThread; }

private:
    struct State {
        bool readFirst = false;
        QSemaphore gate;
        QSemaphore read;
        std::atomic<bool> released{false};
        std::atomic<bool> offGuiThread{false};
    };
    std::shared_ptr<State> m_state;
};
