#pragma once

#include "context/ManualContext.h"
#include "context/ResumeProfile.h"

#include <optional>

// Guesses the candidate's coding language from the pasted context first, then the resume;
// "Python" when nothing decides.
class PreferredLanguage {
public:
    static QString detect(const std::optional<ResumeProfile>& resume,
                          const std::optional<ManualContext>& manual);
};
