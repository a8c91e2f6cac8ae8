// The audio settings dialog on the real engine and the private sound server: the rig's devices,
// the level of a tone played into the microphone, the speaker test heard where it was sent, the
// devices stored in config.xml, and no stream left behind.
#include <QComboBox>
#include <QProgressBar>

#include "PhoneEngineTest.h"
#include "ToneAnalysis.h"
#include "ui/phone/ConfigDialog.h"

namespace {

// Adds two helpers to the engine fixture: device names as narrow strings, and config values read
// back from disk.
class AudioSettingsTest : public PhoneEngineTest {
protected:
    // Narrowed so it can be compared with a combo box's currentText().toStdString().
    std::string deviceName(int device)
    {
        oxStr name;
        engine.getAudioDeviceName(device, name);
        return narrowFromWide(name.view());
    }
    // A fresh Config loads config.xml, so the check sees what was written to the file and not what
    // the fixture's config holds in memory.
    std::string stored(const char16_t* section, const char16_t* key)
    {
        Config reread;
        reread.setPath(u"config.xml");
        reread.load();
        oxStr value;
        reread.getValue(section, key, value);
        return narrowFromWide(value.view());
    }

};

// Controls are found by an object name equal to their decimal id.
QComboBox* list(HWND w, int id) { return w->findChild<QComboBox*>(QString::number(id)); }

QStringList items(QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Chooses the device by name with the keyboard, as a user would.
void choose(HWND w, int id, const QString& name)
{
    // Home puts the selection on item 0 first. The walk then presses Down until the name matches,
    // at most count() times. If the name is not in the list the ASSERT fails.
    QComboBox* combo = list(w, id);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < combo->count() && combo->currentText() != name; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_EQ(combo->currentText(), name);
}

// Reads the dialog's level meter.
int level(HWND w) { return w->findChild<QProgressBar*>(QString::number(configLevel))->value(); }

TEST_F(AudioSettingsTest, ListsTheRigsDevicesWithTheCurrentOnesSelected)
{
    // The first call, with no buffer, only returns the count. The second call fills the vector,
    // and the ASSERT checks that the count did not change between the calls.
    std::vector<pjmedia_aud_dev_info> devices(size_t(engine.enumAudioDevices(nullptr, 0)));
    ASSERT_EQ(engine.enumAudioDevices(devices.data(), int(devices.size())), int(devices.size()));
    QStringList inputs, outputs;
    for (const auto& d : devices) {
        if (d.input_count)
            inputs << QString::fromUtf8(d.name);
        if (d.output_count)
            outputs << QString::fromUtf8(d.name);
    }
    // The dialog's lists are expected in case-insensitive order. The lambda sorts a copy.
    auto sorted = [](QStringList l) {
        std::sort(l.begin(), l.end(), [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
        return l;
    };
    ConfigDialog dialog(&engine, &config);
    runModal(dialog, [&](HWND w) {
        EXPECT_EQ(items(list(w, configCaptureList)), sorted(inputs));
        EXPECT_EQ(items(list(w, configPlaybackList)), sorted(outputs));
        // On the rig the headset works in both directions, while the earpiece is playback only.
        EXPECT_TRUE(outputs.contains("headset") && outputs.contains("earpiece"));
        EXPECT_TRUE(inputs.contains("headset"));
        EXPECT_FALSE(inputs.contains("earpiece"));
        EXPECT_EQ(list(w, configCaptureList)->currentText().toStdString(), deviceName(engine.getCaptureDevice()));
        EXPECT_EQ(list(w, configPlaybackList)->currentText().toStdString(), deviceName(engine.getPlaybackDevice()));
        EXPECT_EQ(GetWindowText(control(w, configCaptureStatus)), u"Status: OK");
        QTest::keyClick(w, Qt::Key_Escape);
    });
}

TEST_F(AudioSettingsTest, LevelMeterIsZeroInSilenceAndRisesWithAToneInTheMicrophone)
{
    writeToneWav(sound.dir() / "tone.wav", 1000, 8000, 30);
    ConfigDialog dialog(&engine, &config);
    int silent = -1, loud = -1;
    runModal(dialog, [&](HWND w) {
        click(w, configMicrophoneTest);
        EXPECT_EQ(GetWindowText(control(w, configMicrophoneTest)), u"Stop");
        QTest::qWait(1500);  // three updates of the meter
        silent = level(w);
        SoundRig::Playback mouth(sound, sound.dir() / "tone.wav");
        // The playback object stays alive until the lambda returns, so the tone keeps feeding the
        // microphone. The wait allows up to 20000 ms for the meter to pass 10000.
        EXPECT_TRUE(QTest::qWaitFor([&] { return level(w) > 10000; }, 20000));
        loud = level(w);
        click(w, configMicrophoneTest);
        EXPECT_EQ(GetWindowText(control(w, configMicrophoneTest)), u"Test");
        QTest::qWait(1000);
        EXPECT_EQ(level(w), loud) << "the meter stays where it was after Stop";
        click(w, configCancel);
    });
    EXPECT_EQ(silent, 0);
    EXPECT_GT(loud, 10000) << "a tone of amplitude 8000 swings 16000 from peak to peak";
    // 17600 allows 10 percent above the 16000 peak-to-peak swing.
    EXPECT_LE(loud, 17600);
}

// One playback device together with the two sinks that tell whether its sound went to the right
// place.
struct SpeakerCase {
    std::string device;    // chosen in the playback list
    const char* heardOn;   // the sink that must hear it
    const char* silentOn;  // the sink that must not
};

TEST_F(AudioSettingsTest, SpeakerTestIsHeardOnTheChosenDeviceOnly)
{
    // The device the engine starts on plays into the rig's default sink, "speaker".
    const SpeakerCase cases[] = {{"headset", "headset", "speaker"},
                                 {deviceName(engine.getPlaybackDevice()), "speaker", "headset"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        ConfigDialog dialog(&engine, &config);
        runModal(dialog, [&](HWND w) {
            choose(w, configPlaybackList, QString::fromStdString(c.device));
            // Both recordings start before the test button is clicked, so the start of the sound
            // is captured.
            SoundRig::Recording heard(sound, 1, c.heardOn);
            SoundRig::Recording silent(sound, 1, c.silentOn);
            click(w, configSpeakerTest);
            EXPECT_TRUE(heard.waitForSound());
            // Checked only after the right sink has heard the sound, so silence here means the
            // sound did not reach this sink at all.
            EXPECT_FALSE(silent.waitForSound(1000, std::chrono::milliseconds(500)));
            click(w, configSpeakerTest);
            EXPECT_EQ(GetWindowText(control(w, configSpeakerTest)), u"Test");
            click(w, configCancel);
        });
    }
}

TEST_F(AudioSettingsTest, SaveStoresTheDevicesAndANewDialogShowsThemSelected)
{
    {
        ConfigDialog dialog(&engine, &config);
        intptr_t result = runModal(dialog, [&](HWND w) {
            choose(w, configCaptureList, "headset");
            choose(w, configPlaybackList, "earpiece");
            click(w, configSave);
        });
        // A dialog closed with Save returns 1.
        EXPECT_EQ(result, 1);
    }
    // The driver is stored next to each device, as ALSA for both directions.
    EXPECT_EQ(stored(u"application/audio/input", u"driver"), "ALSA");
    EXPECT_EQ(stored(u"application/audio/input", u"device"), "headset");
    EXPECT_EQ(stored(u"application/audio/output", u"driver"), "ALSA");
    EXPECT_EQ(stored(u"application/audio/output", u"device"), "earpiece");
    ConfigDialog again(&engine, &config);
    runModal(again, [&](HWND w) {
        EXPECT_EQ(list(w, configCaptureList)->currentText(), "headset");
        EXPECT_EQ(list(w, configPlaybackList)->currentText(), "earpiece");
        click(w, configCancel);
    });
}

// The button that starts a test, and how the dialog is closed while that test runs.
struct CloseCase {
    const char* name;
    int testButton;
    bool escape;  // else the window's close command
};

TEST_F(AudioSettingsTest, ClosingDuringATestLeavesNoStreamOpen)
{
    const CloseCase cases[] = {
        {"microphone test, Escape", configMicrophoneTest, true},
        {"speaker test, window closed", configSpeakerTest, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Baselines are taken before each case, so streams left from earlier work do not count.
        const size_t playing = sound.streams("sink-inputs"), capturing = sound.streams("source-outputs");
        ConfigDialog dialog(&engine, &config);
        intptr_t result = runModal(dialog, [&](HWND w) {
            click(w, c.testButton);
            // Waits until the test has opened a stream. Otherwise closing the dialog would prove
            // nothing.
            EXPECT_TRUE(waitUntil([&] {
                return sound.streams("sink-inputs") + sound.streams("source-outputs") > playing + capturing;
            }, std::chrono::seconds(10)));
            if (c.escape)
                QTest::keyClick(w, Qt::Key_Escape);
            else
                w->close();
            QTest::qWait(50);
        });
        // Escape and the close command both end the dialog with 2.
        EXPECT_EQ(result, 2);
        // Both stream counts must return to the baseline, not merely go down.
        EXPECT_TRUE(waitUntil([&] {
            return sound.streams("sink-inputs") == playing && sound.streams("source-outputs") == capturing;
        }, std::chrono::seconds(10)));
    }
}

}  // namespace
