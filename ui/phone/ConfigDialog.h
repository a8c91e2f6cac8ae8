// ConfigDialog: the audio settings. Chooses the microphone and the headphone/speaker device,
// plays a test tone, shows the microphone's level and stores the choice in the configuration.
#pragma once

#include <atomic>

#include "core/Config.h"
#include "engine/PjsipInterfaces.h"
#include "ui/phone/ZavolyBaseDialog.h"

enum ConfigDialogId : int {
    configTemplate = 151,
    configSave = 1,
    configCancel = 2,
    configTitle = 1064,
    configCaptureList = 1065,
    configPlaybackList = 1066,
    configLevel = 1069,
    configCaptureStatus = 1071,
    configPlaybackStatus = 1072,
    configSpeakerTest = 1073,
    configMicrophoneTest = 1074,
};

class ConfigDialog;

// Hands every frame of the microphone test to the dialog, on the audio capture thread.
class AudioTestClient : public _IPjsipAudioTestClient {
public:
    explicit AudioTestClient(ConfigDialog* owner) : dialog(owner) {}
    virtual ~AudioTestClient() = default;
    int onAudioFrame(pjmedia_aud_stream* stream, pjmedia_frame* frame) override;

private:
    ConfigDialog* dialog;
};

class ConfigDialog : public ZavolyDraggableDialog {
public:
    // Works on `engine` (not owned); "Save" writes the chosen devices into `config` (not owned;
    // null stores nothing).
    ConfigDialog(_IPjsipEngine* engine, Config* config);
    ~ConfigDialog() override;

    LRESULT onInitDialog(HWND window, LPARAM lParam) override;
    // "Save" ends with 1 once the devices are set and stored, "Cancel" (Escape, close) with 2;
    // both end a running test first.
    LRESULT onCommand(HWND window, int notifyCode, int controlId, HWND control) override;

    // On the capture thread: the frame's peak-to-peak level, averaged and shown about twice a
    // second.
    void measureLevel(pjmedia_aud_stream* stream, pjmedia_frame* frame);

    int chosenCapture() const { return captureIndex; }
    int chosenPlayback() const { return playbackIndex; }

    static constexpr int maxDevices = 20;

private:
    void fillDevices();
    void selectDevice(int listId, int device);
    LRESULT chooseDevice(int listId, int statusId, bool capture);
    void storeDevice(int device, const char16_t* section, oxStr& driver);
    void toggleTest(int buttonId);

    _IPjsipEngine* engine;
    Config* config;
    int playbackIndex = -2;
    int captureIndex = -1;
    AudioTestClient* testClient;
    std::atomic<unsigned> levelAverage{0};
    std::atomic<unsigned> frameCount{0};
};
