#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zaz::server {

// What a client asks /answer for; absent optional fields stay std::nullopt.
struct AnswerRequest {
    std::string question;
    bool isCodingMode = false;
    bool isIntroduction = false;
    std::string interviewCanon;
    std::string recentContext;
    std::string projectContext;
    std::string codingLanguage = "Python";
    std::optional<nlohmann::json> context; // an object
    std::optional<std::string> settingsResumeText;
    std::optional<std::string> settingsName;
    std::vector<std::string> images; // Base64 JPEG files
};

} // namespace zaz::server
