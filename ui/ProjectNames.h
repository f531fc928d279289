#pragma once

#include <QString>
#include <QStringList>

// The fictional project names answers may use, in scanning order. The renderer accents bold runs
// that mention one; the interview engine tracks them across a session.
const QStringList& projectNames();

// Whether the text contains one of the project names (case-sensitive, anywhere in the text).
bool mentionsProjectName(const QString& text);
