/*
 * Lets the user pick capture and playback devices from the engine's list, applies each pick at
 * once, and on Save applies both again and writes their driver and device names into the
 * configuration. Each combo box row carries the engine's device index as item data, which
 * selectDevice and chooseDevice read back. The test buttons switch between start and stop by their
 * own text. During the microphone test AudioTestClient hands each frame to measureLevel on the
 * capture thread, which shares levelAverage and frameCount with toggleTest on the dialog thread
 * through atomics.
 */
#include "ui/phone/ConfigDialog.h"

#include <algorithm>
#include <array>

#include "core/oxText.h"
#include "ui/framework/oxUser.h"

int AudioTestClient::onAudioFrame(pjmedia_aud_stream* stream, pjmedia_frame* frame)
{
    dialog->measureLevel(stream, frame);
    return 0;
}

ConfigDialog::ConfigDialog(_IPjsipEngine* audioEngine, Config* settings)
    : ZavolyDraggableDialog(configTemplate, configTitle), engine(audioEngine), config(settings),
      testClient(new AudioTestClient(this))
{
}

ConfigDialog::~ConfigDialog() { delete testClient; }

LRESULT ConfigDialog::onInitDialog(HWND, LPARAM)
{
    // Without an engine there is nothing to list or test, so the dialog ends at once as cancelled.
    if (!engine) {
        EndDialog(hwnd, IDCANCEL);
        return 0;
    }
    fillDevices();
    // Preselects the engine's current devices; an index of -1 leaves that list without a
    // selection.
    captureIndex = engine->getCaptureDevice();
    if (captureIndex != -1)
        selectDevice(configCaptureList, captureIndex);
    playbackIndex = engine->getPlaybackDevice();
    if (playbackIndex != -1)
        selectDevice(configPlaybackList, playbackIndex);
    // The bar's range 0 ... 65535 matches the cap measureLevel puts on its level.
    SendMessage(item(configLevel), PBM_SETRANGE, 0, MAKELPARAM(0, 65535));
    SendMessage(item(configLevel), PBM_SETPOS, 0, 0);
    setItemText(configCaptureStatus, u"Status: OK");
    setItemText(configPlaybackStatus, u"Status: OK");
    placeWindow();
    return 0;
}

void ConfigDialog::fillDevices()
{
    std::array<pjmedia_aud_dev_info, maxDevices> devices{};
    int n = engine->enumAudioDevices(devices.data(), maxDevices);
    // Rows stop at maxDevices even if the engine reports more, since the array holds no more; a
    // negative count adds none.
    for (int i = 0; i < std::min(n, maxDevices); ++i) {
        // Device names arrive as UTF-8 and are widened for the combo boxes.
        std::u16string name = wideFromUtf8(devices[size_t(i)].name);
        for (auto [listId, channels] : {std::pair{configCaptureList, devices[size_t(i)].input_count},
                                        std::pair{configPlaybackList, devices[size_t(i)].output_count}}) {
            // A device goes into the capture list if it has input channels and into the playback
            // list if it has output channels, so one device can appear in both.
            if (channels == 0)
                continue;
            HWND list = item(listId);
            LRESULT at = SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
            // The row keeps the device index, because skipped devices make row numbers differ from
            // device indexes.
            SendMessage(list, CB_SETITEMDATA, WPARAM(at), i);
        }
    }
}

void ConfigDialog::selectDevice(int listId, int device)
{
    HWND list = item(listId);
    int count = int(SendMessage(list, CB_GETCOUNT, 0, 0));
    // Finds the row by its stored device index; with no match the selection stays as it was.
    for (int row = 0; row < count; ++row)
        if (SendMessage(list, CB_GETITEMDATA, WPARAM(row), 0) == device) {
            SendMessage(list, CB_SETCURSEL, WPARAM(row), 0);
            return;
        }
}

LRESULT ConfigDialog::chooseDevice(int listId, int statusId, bool capture)
{
    HWND list = item(listId);
    LRESULT row = SendMessage(list, CB_GETCURSEL, 0, 0);
    // With nothing selected the engine is left alone.
    if (row == CB_ERR)
        return 0;
    int device = int(SendMessage(list, CB_GETITEMDATA, WPARAM(row), 0));
    pj_status_t status = capture ? engine->setCaptureDevice(device) : engine->setPlaybackDevice(device);
    // On failure the remembered index keeps the last device that opened, so Save applies that one.
    if (status != PJ_SUCCESS) {
        setItemText(statusId, u"Status: Unable to open device");
        return 1;
    }
    setItemText(statusId, u"Status: OK");
    (capture ? captureIndex : playbackIndex) = device;
    return 0;
}

void ConfigDialog::storeDevice(int device, const char16_t* section, oxStr& driver)
{
    oxStr name(u"");
    // If the device name can't be read, neither value is written for this section.
    if (engine->getAudioDeviceName(device, name) != PJ_SUCCESS)
        return;
    engine->getAudioDriverName(device, driver);  // on failure the previous text stays
    // Save passes one `driver` to both calls, so the input section can carry the output's driver
    // text, or WMME.
    config->setValue(section, u"driver", driver.text());
    config->setValue(section, u"device", name.text());
}

void ConfigDialog::toggleTest(int buttonId)
{
    bool speaker = buttonId == configSpeakerTest;
    // The button's own text is the state: "Stop" means a test runs.
    if (!(getItemText(buttonId) == u"Stop")) {
        // Only the microphone test feeds measureLevel, so only it restarts the average.
        if (!speaker) {
            levelAverage = 0;
            frameCount = 0;
        }
        setItemText(buttonId, u"Stop");
        if (speaker)
            engine->startSpeakerTest(playbackIndex, 2, testClient);
        else
            engine->startMicrophoneTest(captureIndex, testClient);
        return;
    }
    if (speaker)
        engine->stopSpeakerTest();
    else
        engine->stopMicrophoneTest();
    setItemText(buttonId, u"Test");
}

LRESULT ConfigDialog::onCommand(HWND, int notifyCode, int controlId, HWND)
{
    switch (controlId) {
    case configSave:
    case configCancel: {
        if (notifyCode != BN_CLICKED)
            return 0;
        engine->stopMicrophoneTest();  // ends whichever test runs
        if (controlId == configCancel) {
            EndDialog(hwnd, IDCANCEL);
            return 1;
        }
        // Save applies both remembered devices again; if either fails the dialog stays open and
        // nothing is stored.
        if (engine->setCaptureDevice(captureIndex) != PJ_SUCCESS || engine->setPlaybackDevice(playbackIndex) != PJ_SUCCESS)
            return 1;
        if (config) {
            oxStr driver(u"WMME");
            storeDevice(playbackIndex, u"application/audio/output", driver);
            storeDevice(captureIndex, u"application/audio/input", driver);
            config->save();
        }
        // Ends with configSave, which is 1.
        EndDialog(hwnd, configSave);
        return 1;
    }
    case configCaptureList:
        return notifyCode == CBN_SELCHANGE ? chooseDevice(configCaptureList, configCaptureStatus, true) : 0;
    case configPlaybackList:
        return notifyCode == CBN_SELCHANGE ? chooseDevice(configPlaybackList, configPlaybackStatus, false) : 0;
    case configSpeakerTest:
    case configMicrophoneTest:
        if (notifyCode == BN_CLICKED)
            toggleTest(controlId);
        return 0;
    default:
        return 0;
    }
}

void ConfigDialog::measureLevel(pjmedia_aud_stream* stream, pjmedia_frame* frame)
{
    pjmedia_aud_param param;
    if (!frame || !frame->buf || pjmedia_aud_stream_get_param(stream, &param) != PJ_SUCCESS)
        return;
    // The sample width comes from the stream's parameters; the floor of 1 byte keeps the division
    // defined.
    unsigned bytesPerSample = std::max(1u, param.bits_per_sample / 8);
    size_t count = frame->size / bytesPerSample;
    if (count == 0)
        return;
    const auto* samples = static_cast<const int16_t*>(frame->buf);
    unsigned positive = 0, negative = 0;
    for (size_t i = 0; i < count; ++i) {
        int v = samples[i];
        if (v > 0)
            positive = std::max(positive, unsigned(v));
        else if (v < 0)
            negative = std::max(negative, unsigned(-v));
    }
    // The level is the positive peak plus the negative peak, capped at 65535: peaks 12000 and 9000
    // give 21000.
    unsigned level = std::min(positive + negative, 65535u);
    unsigned frames = frameCount + 1;
    // A running mean over the frames so far, raised to this frame's level if lower so peaks show
    // at once: with an average of 1000 and frames 4, a level of 200 gives (4000 + 200) / 5 = 840,
    // while a level of 2000 gives 1200, raised to 2000.
    unsigned average = (frames * levelAverage + level) / (frames + 1);
    if (average < level)
        average = level;
    // clock_rate / count is frames per second, halved: at 8000 Hz with 160 samples that is 25, so
    // the bar moves on the 26th frame, about every half second, and the count starts over.
    if (frames > (param.clock_rate / unsigned(count)) / 2) {
        postItem(configLevel, PBM_SETPOS, average, 0);
        frameCount = 0;
        levelAverage = 0;
        return;
    }
    frameCount = frames;
    levelAverage = average;
}
