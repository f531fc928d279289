#pragma once

#include <QObject>
#include <atomic>
#include <memory>

namespace zaz::backend_detail {
// The shared state behind a CancelToken; emits once when cancelled so a running reply can abort.
class CancelState : public QObject {
    Q_OBJECT
public:
    std::atomic_bool cancelled = false;
signals:
    void cancelRequested();
};
} // namespace zaz::backend_detail

// A cheap, copyable handle shared by a caller and the request it started. cancel() may be called
// from any thread; the request aborts its reply on its own thread and fails as cancelled.
class CancelToken {
public:
    CancelToken();

    void cancel() const;
    bool isCancelled() const;

    // Runs `action` in `context`'s thread once cancel() is called. Disconnect when done.
    template <typename Action> QMetaObject::Connection onCancel(QObject* context, Action action) const {
        return QObject::connect(m_state.get(), &zaz::backend_detail::CancelState::cancelRequested, context,
                                std::move(action));
    }

private:
    std::shared_ptr<zaz::backend_detail::CancelState> m_state;
};
