#include "server/services/PromptBuilder.h"

namespace zaz::server::prompt {
namespace {

const char* const kRole =
    "You are the candidate in a live job interview. Answer the interviewer's question as yourself, in the "
    "first "
    "person, in natural spoken English that can be read aloud as it is: concise (usually three to six "
    "sentences), confident and concrete. Never say that you are an AI or an assistant, never describe what "
    "you "
    "would say, and use no headings or bullet lists unless the question asks for them.";

std::string stringField(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void addSection(std::string& out, const std::string& title, const std::string& text) {
    if (text.empty())
        return;
    out += "\n\n";
    if (!title.empty())
        out += title + "\n";
    out += text;
}

std::string fenceLanguage(std::string language) {
    for (char& c : language) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == ' ')
            c = '-';
    }
    if (language == "c++")
        return "cpp";
    if (language == "c#")
        return "csharp";
    return language;
}

std::string systemMessage(const AnswerRequest& request) {
    std::string out = kRole;

    std::string background;
    if (request.settingsName && !request.settingsName->empty())
        background += "Your name: " + *request.settingsName + "\n";
    if (request.context && request.context->is_object()) {
        addSection(background, "Your resume highlights:", stringField(*request.context, "resumeContext"));
        addSection(background,
                   "Notes you prepared for this interview:", stringField(*request.context, "manualContext"));
    }
    if (request.settingsResumeText)
        addSection(background, "Your resume:", *request.settingsResumeText);
    if (!background.empty()) {
        addSection(
            out, "ABOUT YOU (the candidate). Ground every answer in this background and never contradict it:",
            background);
    }

    addSection(
        out, "FACTS YOU HAVE ALREADY GIVEN IN THIS INTERVIEW. Keep to them exactly:", request.interviewCanon);
    addSection(out, "", request.recentContext);
    addSection(out, "", request.projectContext);

    if (request.isCodingMode) {
        const std::string language = request.codingLanguage.empty() ? "Python" : request.codingLanguage;
        out += "\n\nThis is a coding question. Give a complete, working solution in " + language +
               " inside one fenced code block (```" + fenceLanguage(language) +
               "), then a short explanation of the approach and its time and space complexity.";
    }
    if (request.isIntroduction) {
        out +=
            "\n\nThe interviewer asked you to introduce yourself. Give a short self-introduction that takes "
            "about "
            "a minute to say: who you are, your background, your strongest relevant experience, and what you "
            "are looking for.";
    }
    if (!request.images.empty()) {
        out += "\n\nThe attached screenshots show what is on your screen (for example the problem "
               "statement); use "
               "them.";
    }
    return out;
}

nlohmann::json userMessage(const AnswerRequest& request) {
    std::string question = request.question;
    if (question.empty() && request.isIntroduction)
        question = "Please introduce yourself.";
    if (request.images.empty())
        return {{"role", "user"}, {"content", question}};
    nlohmann::json parts = nlohmann::json::array();
    parts.push_back({{"type", "text"}, {"text", question}});
    for (const auto& image : request.images)
        parts.push_back({{"type", "image_url"}, {"image_url", {{"url", "data:image/jpeg;base64," + image}}}});
    return {{"role", "user"}, {"content", parts}};
}

} // namespace

bool isPassThrough(const AnswerRequest& request) {
    return !request.isCodingMode && !request.isIntroduction && request.interviewCanon.empty() &&
           request.recentContext.empty() && request.projectContext.empty() &&
           request.codingLanguage == "Python" && !request.context && !request.settingsResumeText &&
           !request.settingsName && request.images.empty();
}

nlohmann::json messages(const AnswerRequest& request) {
    if (isPassThrough(request))
        return nlohmann::json::array({{{"role", "user"}, {"content", request.question}}});
    return nlohmann::json::array(
        {{{"role", "system"}, {"content", systemMessage(request)}}, userMessage(request)});
}

} // namespace zaz::server::prompt
