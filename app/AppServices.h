#pragma once

class AuthManager;
class BackendAPIClient;
class BackendConnection;
class OpenAIChat;
class WhisperTranscriber;
class AudioCapture;
class InterviewContext;
class TranscriptionClassifier;
class InterviewController;
class ShortcutSettings;

// The long-lived services the delegate owns, handed to the panels as plain references.
struct AppServices {
    BackendAPIClient* client = nullptr;
    AuthManager* authManager = nullptr;
    OpenAIChat* aiChat = nullptr;
    WhisperTranscriber* transcriber = nullptr;
    AudioCapture* audioCapture = nullptr;
    InterviewContext* context = nullptr;
    TranscriptionClassifier* classifier = nullptr;
    // The live interview behind the main view; created after the services it uses.
    InterviewController* interviewController = nullptr;
    // Where the service is and how it is doing.
    BackendConnection* connection = nullptr;
    // The global shortcuts as the user set them, for the settings.
    ShortcutSettings* shortcuts = nullptr;
};
