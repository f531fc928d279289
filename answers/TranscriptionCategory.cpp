/*
 * Maps each category to its own name and back through one table, where each row also holds the
 * snake_case name the classifier's model is asked to reply with.
 */
#include "answers/TranscriptionCategory.h"

#include <array>

namespace {

struct CategoryNames {
    TranscriptionCategory category;
    const char* ownName;
    const char* modelName;
};

constexpr std::array<CategoryNames, 5> kNames{{
    {TranscriptionCategory::ignore, "ignore", "ignore"},
    {TranscriptionCategory::followUp, "followUp", "follow_up"},
    {TranscriptionCategory::clarification, "clarification", "clarification"},
    {TranscriptionCategory::newQuestion, "newQuestion", "new_question"},
    {TranscriptionCategory::topicSwitch, "topicSwitch", "topic_switch"},
}};

} // namespace

QString transcriptionCategoryName(TranscriptionCategory category) {
    for (const CategoryNames& names : kNames) {
        if (names.category == category)
            return QString::fromLatin1(names.ownName);
    }
    return {};
}

// Both spellings are accepted, so "follow_up" and "followUp" both give followUp, while "Follow_up"
// or " ignore" give nothing.
std::optional<TranscriptionCategory> transcriptionCategoryFromString(const QString& text) {
    for (const CategoryNames& names : kNames) {
        if (text == QLatin1String(names.ownName) || text == QLatin1String(names.modelName))
            return names.category;
    }
    return std::nullopt;
}
