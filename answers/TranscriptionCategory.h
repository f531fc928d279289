#pragma once

#include <QString>
#include <optional>

// What an utterance heard in an interview is. Only `ignore` stops it from being answered.
enum class TranscriptionCategory {
    ignore,
    followUp,
    clarification,
    newQuestion,
    topicSwitch,
};

// The category's own name: "ignore", "followUp", "clarification", "newQuestion", "topicSwitch".
QString transcriptionCategoryName(TranscriptionCategory category);
// Reads a category from its own name or from the name the model is told to use ("follow_up",
// "new_question", "topic_switch"), compared exactly; anything else is not a category.
std::optional<TranscriptionCategory> transcriptionCategoryFromString(const QString& text);
