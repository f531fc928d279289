#pragma once

#include "engine/ConversationEntry.h"

#include <QList>
#include <QString>
#include <QStringList>

// Builds the texts that travel with an answer request: which earlier pairs the model sees, laid
// out so it can refer to them by number, and the list of project names it must keep using.
namespace SmartContextBuilder {

// Upper bound for the joined pair parts; the head and instructions come on top of it.
inline constexpr qsizetype kContextCharacterLimit = 9000;

// Conversation context for one question; empty when the conversation is empty.
QString buildSmartContext(const QList<ConversationEntry>& entries, const QStringList& projectsTracked,
                          const QString& currentQuestion);

// Conversation context where no single spoken question applies (a CODING batch).
QString buildRecentConversationContext(const QList<ConversationEntry>& entries,
                                       const QStringList& projectsTracked);

// Project-consistency block; empty when no project has been tracked yet.
QString buildProjectContext(const QStringList& projectsTracked);

} // namespace SmartContextBuilder
