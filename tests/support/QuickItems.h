#pragma once

#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>

// Finding and clicking the items of a QML view. They walk the visual tree, not QObject children:
// items a Repeater or a list view makes have no QObject parent to search.
namespace zaz::test {

// The item of that name under `from` (itself included), shown or not; null when there is none.
inline QQuickItem* findItem(QQuickItem* from, const QString& name) {
    if (!from)
        return nullptr;
    if (from->objectName() == name)
        return from;
    for (QQuickItem* child : from->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The visible items of that name below `root`, in tree order; a hidden item hides its children.
inline QList<QQuickItem*> visibleItems(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> found;
    for (QQuickItem* item : root->childItems()) {
        if (!item->isVisible())
            continue;
        if (item->objectName() == name)
            found.append(item);
        found.append(visibleItems(item, name));
    }
    return found;
}

inline QQuickItem* visibleItem(QQuickItem* root, const QString& name) {
    const QList<QQuickItem*> items = visibleItems(root, name);
    return items.isEmpty() ? nullptr : items.first();
}

// The text of the first visible item of that name, "<not shown>" when none is visible.
inline QString textOf(QQuickItem* root, const QString& name) {
    QQuickItem* item = visibleItem(root, name);
    return item ? item->property("text").toString() : QStringLiteral("<not shown>");
}

// A real left click at `at` in the item's own coordinates, its centre by default.
inline void click(QQuickWindow* window, QQuickItem* item, QPointF at = QPointF(-1, -1)) {
    if (at.x() < 0)
        at = QPointF(item->width() / 2, item->height() / 2);
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(at).toPoint());
}

} // namespace zaz::test
