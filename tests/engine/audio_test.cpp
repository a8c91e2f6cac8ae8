// The engine's audio devices and its two audio tests, on the private sound server's devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "EngineFixture.h"
#include "ToneAnalysis.h"

namespace {

// Keeps the peak level of every frame the microphone test delivers.
class LevelClient final : public _IPjsipAudioTestClient {
public:
    // frame->size counts bytes, so size / 2 is the number of 16-bit samples: a 320-byte frame
    // gives 160. Each sample is widened to int before std::abs, so -32768 reads as 32768 instead
    // of overflowing int16_t.
    int onAudioFrame(pjmedia_aud_stream*, pjmedia_frame* frame) override
    {
        const auto* samples = static_cast<const int16_t*>(frame->buf);
        int peak = 0;
        for (size_t i = 0; i < frame->size / 2; ++i)
            peak = std::max(peak, std::abs(int(samples[i])));
        // Frames arrive on the sound device's thread while the test thread reads peaks(), so every
        // access to peaks_ takes the mutex.
        std::lock_guard<std::mutex> hold(mutex_);
        peaks_.push_back(peak);
        return 0;
    }
    // Returns a copy taken under the lock, so callers can scan or count it while more frames keep
    // arriving.
    std::vector<int> peaks() const
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return peaks_;
    }
    // Polls peaks() until it holds at least n entries. It gives up after 20 s and reports whether
    // n was reached.
    bool waitForFrames(size_t n) const
    {
        return waitUntil([&] { return peaks().size() >= n; }, 20s);
    }

private:
    // mutable so the const peaks() can still lock it.
    mutable std::mutex mutex_;
    std::vector<int> peaks_;
};

class AudioTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Every test here needs the device layer, which is only up after a successful start with
        // the account.
        ASSERT_EQ(engine.start(kUserAgent, account()), PJ_SUCCESS);
    }
    void TearDown() override
    {
        // Runs even when a test fails before its own stop, so no microphone test is still feeding
        // `client` when the base teardown runs.
        engine.stopMicrophoneTest();
        EngineTest::TearDown();
    }
    // Exact lookup under the ALSA driver. dir is 1 for capture, 2 for playback and 3 for both, as
    // the FindDevice cases show. The result is -1 when no device matches.
    int index(const char* name, unsigned dir) { return engine.findAudioDevice(u"ALSA", wideFromNarrow(name).c_str(), dir); }
    std::string name(int device)
    {
        // EXPECT rather than ASSERT, since gtest's ASSERT_* only works in functions returning
        // void.
        oxStr text;
        EXPECT_EQ(engine.getAudioDeviceName(device, text), PJ_SUCCESS);
        return narrowFromWide(text.view());
    }
    // Shared by the tests. A test can check that it stayed empty, such as the speaker test, which
    // delivers no frames.
    LevelClient client;
};

}  // namespace

// --- devices ------------------------------------------------------------------------------------

TEST_F(AudioTest, ListsTheHintedDevices)
{
    // A null buffer with capacity 0 only asks for the count.
    const int n = engine.enumAudioDevices(nullptr, 0);
    ASSERT_GE(n, 3);
    // One more entry than the count, and every name preset, so any write past the last device
    // shows up in infos[n].
    std::vector<pjmedia_aud_dev_info> infos(n + 1);
    for (auto& info : infos)
        std::strcpy(info.name, "untouched");
    // A capacity of n - 1 still returns the full count n, and infos[0] must stay unchanged.
    EXPECT_EQ(engine.enumAudioDevices(infos.data(), n - 1), n);
    EXPECT_STREQ(infos[0].name, "untouched") << "a capacity below the count fills nothing";
    EXPECT_EQ(engine.enumAudioDevices(infos.data(), n), n);
    // With the exact capacity, infos[n] stays as it was, so nothing is written beyond n entries.
    EXPECT_STREQ(infos[n].name, "untouched");

    // Indexed by name so the checks don't depend on the order in which devices are listed.
    std::map<std::string, pjmedia_aud_dev_info> byName;
    for (int i = 0; i < n; ++i) {
        EXPECT_STREQ(infos[i].driver, "ALSA");
        byName[infos[i].name] = infos[i];
    }
    // ASSERT, because byName[...] below would insert empty entries for missing names and compare
    // against zeros.
    ASSERT_TRUE(byName.count("headset") && byName.count("earpiece")) << n << " devices";
    EXPECT_GT(byName["headset"].input_count, 0u);
    EXPECT_GT(byName["headset"].output_count, 0u);
    EXPECT_EQ(byName["earpiece"].input_count, 0u);
    EXPECT_GT(byName["earpiece"].output_count, 0u);
}

struct FindCase {
    const char16_t* driver;
    const char16_t* name;
    unsigned dir;
    const char* found;  // the name of the device found, null for none
};

class FindDevice : public AudioTest, public ::testing::WithParamInterface<FindCase> {};

// Direction filters too: earpiece has no input, so dir 1 finds nothing for it.
TEST_P(FindDevice, ExactCaseSensitiveAndByDirection)
{
    const FindCase& c = GetParam();
    const int found = engine.findAudioDevice(c.driver, c.name, c.dir);
    if (!c.found) {
        EXPECT_EQ(found, -1);
        return;
    }
    ASSERT_GE(found, 0);
    EXPECT_EQ(name(found), c.found);
    pjmedia_aud_dev_info info;
    ASSERT_EQ(pjmedia_aud_dev_get_info(found, &info), PJ_SUCCESS);
    // The info fetched straight from pjmedia must map back to the same index.
    EXPECT_EQ(engine.findAudioDeviceByInfo(&info, c.dir), found);
}

// The cases are named by their position, 0 to 9.
INSTANTIATE_TEST_SUITE_P(Cases, FindDevice,
                         ::testing::Values(FindCase{u"ALSA", u"headset", 1, "headset"},
                                           FindCase{u"ALSA", u"headset", 2, "headset"},
                                           FindCase{u"ALSA", u"headset", 3, "headset"},
                                           FindCase{u"ALSA", u"earpiece", 2, "earpiece"},
                                           FindCase{u"ALSA", u"earpiece", 1, nullptr},
                                           FindCase{u"ALSA", u"Headset", 2, nullptr},
                                           FindCase{u"alsa", u"headset", 2, nullptr},
                                           FindCase{u"ALSA", u"headse", 2, nullptr},
                                           FindCase{u"ALSA", u"headset ", 2, nullptr},
                                           FindCase{u"WMME", u"headset", 2, nullptr}),
                         [](const auto& param) { return std::to_string(param.index); });

TEST_F(AudioTest, NamesOfADevice)
{
    const int headset = index("headset", 3);
    // Prefilled so the check shows the driver name replaces the old text and is not appended to
    // it.
    oxStr text(u"before");
    ASSERT_EQ(engine.getAudioDriverName(headset, text), PJ_SUCCESS);
    EXPECT_TRUE(text == u"ALSA");
    EXPECT_EQ(name(headset), "headset");
    oxStr kept(u"kept");
    // The count is one past the last valid index. Every bad index gives PJMEDIA_EAUD_INVDEV from
    // all three calls.
    for (int bad : {engine.enumAudioDevices(nullptr, 0), 64, 1000, -7}) {
        EXPECT_EQ(engine.getAudioDeviceName(bad, kept), PJMEDIA_EAUD_INVDEV) << bad;
        EXPECT_EQ(engine.getAudioDriverName(bad, kept), PJMEDIA_EAUD_INVDEV) << bad;
        EXPECT_EQ(engine.setPlaybackDevice(bad), PJMEDIA_EAUD_INVDEV) << bad;
    }
    // No failed call wrote into the output string.
    EXPECT_TRUE(kept == u"kept");
}

// The library's default markers resolve to real indexes; setting one side keeps the other.
TEST_F(AudioTest, CaptureAndPlaybackDevices)
{
    const int capture = engine.getCaptureDevice();
    const int playback = engine.getPlaybackDevice();
    ASSERT_GE(capture, 0);
    ASSERT_GE(playback, 0);
    // headset is found with dir 3, so it can serve as the capture device; earpiece is found for
    // playback only.
    const int headset = index("headset", 3);
    const int earpiece = index("earpiece", 2);

    EXPECT_EQ(engine.setPlaybackDevice(earpiece), PJ_SUCCESS);
    EXPECT_EQ(engine.getPlaybackDevice(), earpiece);
    EXPECT_EQ(engine.getCaptureDevice(), capture);
    EXPECT_EQ(engine.setCaptureDevice(headset), PJ_SUCCESS);
    EXPECT_EQ(engine.getCaptureDevice(), headset);
    EXPECT_EQ(engine.getPlaybackDevice(), earpiece);
}

// A device saved earlier but gone now falls back to the default of its direction.
TEST_F(AudioTest, MissingSavedDeviceFallsBackToTheDefault)
{
    // Taken before any set, so the fallback can be compared with these resolved defaults.
    const int defaultCapture = engine.getCaptureDevice();
    const int defaultPlayback = engine.getPlaybackDevice();
    // Non-default choices first, so a fallback has to change both sides.
    ASSERT_EQ(engine.setCaptureDevice(index("headset", 1)), PJ_SUCCESS);
    ASSERT_EQ(engine.setPlaybackDevice(index("earpiece", 2)), PJ_SUCCESS);

    int capture = engine.findAudioDevice(u"ALSA", u"usb-headset-unplugged", 1);
    EXPECT_EQ(capture, -1);
    // -1 is pjmedia's default-capture marker, so a failed lookup can be passed straight through
    // for capture.
    engine.setCaptureDevice(capture);
    int playback = engine.findAudioDevice(u"ALSA", u"usb-headset-unplugged", 2);
    if (playback == -1)
        playback = PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV;
    engine.setPlaybackDevice(playback);
    EXPECT_EQ(engine.getCaptureDevice(), defaultCapture);
    EXPECT_EQ(engine.getPlaybackDevice(), defaultPlayback);
}

// Calls use the chosen playback device: the ring moves from the speaker to the headset.
TEST_F(AudioTest, RingPlaysOnTheChosenDevice)
{
    // Chosen before the call arrives, so the ring stream opens on the headset.
    ASSERT_EQ(engine.setPlaybackDevice(index("headset", 2)), PJ_SUCCESS);
    SoundRig::Recording speaker(sound);
    SoundRig::Recording headset(sound, 1, "headset");
    PjsuaPeer::Options options;
    options.user = kCarol;
    // Carol registers and alice's registration is reported before carol calls, so the INVITE can
    // be routed to the engine.
    PjsuaPeer carol(registrar, options);
    ASSERT_TRUE(carol.waitRegistered()) << carol.log();
    ASSERT_TRUE(sink.waitForRegistration(200));
    carol.call(uri("alice"));
    EXPECT_TRUE(headset.waitForSound()) << "the ring on the headset";
    // Checked after the headset has already rung, so a ring on both devices would show up here.
    EXPECT_FALSE(speaker.waitForSound(1000, 500ms)) << "and not on the speaker";
}

// --- audio tests --------------------------------------------------------------------------------

// Left about 200 Hz, right about 400 Hz (11025 Hz × 4 / 220 and twice that).
TEST_F(AudioTest, SpeakerTestPlaysTwoTonesInStereo)
{
    // A stereo recording, so the two tones can be told apart by channel.
    SoundRig::Recording speaker(sound, 2);
    ASSERT_EQ(engine.startSpeakerTest(engine.getPlaybackDevice(), 2, &client), PJ_SUCCESS);
    ASSERT_TRUE(speaker.waitForSound());
    // Sample count when sound first appeared. The next wait asks for 2 * 8000 more interleaved
    // samples, i.e. 8000 frames, or 0.5 s at 16000 Hz.
    const size_t first = speaker.samples().size();
    ASSERT_TRUE(speaker.waitForSamples(first + 2 * 8000));
    EXPECT_EQ(engine.stopSpeakerTest(), PJ_SUCCESS);

    const std::vector<int16_t> s = speaker.samples();
    // first counts interleaved samples, so first / 2 is a frame index. Skipping 2000 frames (125
    // ms) past the onset and analysing 4000 (250 ms) ends at first / 2 + 6000, inside the 8000
    // frames waited for.
    const size_t frames = 4000, begin = first / 2 + 2000;
    auto level = [&](size_t channel, double f) {
        // The copy starts at the channel's first sample, so with stride 2 every index i reads that
        // channel only.
        return toneLevel(std::vector<int16_t>(s.begin() + channel, s.end()), begin, frames, f, 16000, 2);
    };
    // 11025 * 4 / 220 ≈ 200.45 Hz, so 2f ≈ 400.9 Hz.
    const double f = 11025.0 * 4 / 220;
    // Each channel must carry its own tone strongly (above 5000) and the other one at least ten
    // times weaker (below 500).
    EXPECT_GT(level(0, f), 5000);
    EXPECT_LT(level(0, 2 * f), 500);
    EXPECT_GT(level(1, 2 * f), 5000);
    EXPECT_LT(level(1, f), 500);
    EXPECT_TRUE(client.peaks().empty()) << "the speaker test delivers no frames";
}

TEST_F(AudioTest, MicrophoneTestDeliversTheCapturedLevel)
{
    // The tone file is written before any test starts; it is only played into the microphone
    // later.
    writeToneWav(sound.dir() / "tone.wav", 1000, 8000, 30);
    ASSERT_EQ(engine.startMicrophoneTest(engine.getCaptureDevice(), &client), PJ_SUCCESS);
    // 25 frames of silence first, to check that an idle microphone reads exactly 0.
    ASSERT_TRUE(client.waitForFrames(25));
    for (int peak : client.peaks())
        EXPECT_EQ(peak, 0) << "silence gives 0";

    // Plays the tone into the capture side for as long as `mouth` lives.
    SoundRig::Playback mouth(sound, sound.dir() / "tone.wav");
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<int> p = client.peaks();
        // Peaks above 7000 are within 12.5% below the amplitude of 8000.
        return std::count_if(p.begin(), p.end(), [](int v) { return v > 7000; }) >= 25;
    }, 20s));
    const std::vector<int> peaks = client.peaks();
    // 8800 allows 10% over the tone's amplitude.
    EXPECT_LE(*std::max_element(peaks.begin(), peaks.end()), 8800) << "the tone's amplitude is 8000";
    EXPECT_EQ(engine.stopMicrophoneTest(), PJ_SUCCESS);
}

// name becomes the test name. speakerFirst picks which test starts and which stream kind is
// counted. stopWithSpeaker picks which stop ends it.
struct TestOrder {
    const char* name;
    bool speakerFirst;
    bool stopWithSpeaker;
};

class OneTestAtATime : public AudioTest, public ::testing::WithParamInterface<TestOrder> {};

// A second test is refused while one runs; either stop ends it and frees the device.
TEST_P(OneTestAtATime, SecondIsBusyAndEitherStopEndsIt)
{
    // A speaker test opens a playback stream, counted as a sink input on the sound server; a
    // microphone test opens a capture stream, counted as a source output.
    const std::string kind = GetParam().speakerFirst ? "sink-inputs" : "source-outputs";
    // A baseline, since other streams may already be open.
    const size_t idle = sound.streams(kind);
    auto startSpeaker = [&] { return engine.startSpeakerTest(engine.getPlaybackDevice(), 1, &client); };
    auto startMicrophone = [&] { return engine.startMicrophoneTest(engine.getCaptureDevice(), &client); };

    ASSERT_EQ(GetParam().speakerFirst ? startSpeaker() : startMicrophone(), PJ_SUCCESS);
    EXPECT_TRUE(waitUntil([&] { return sound.streams(kind) == idle + 1; }, 20s)) << "the test opened the device";
    // Both starts are refused while either test runs.
    EXPECT_EQ(startSpeaker(), PJ_EBUSY);
    EXPECT_EQ(startMicrophone(), PJ_EBUSY);

    EXPECT_EQ(GetParam().stopWithSpeaker ? engine.stopSpeakerTest() : engine.stopMicrophoneTest(), PJ_SUCCESS);
    // Checked at once, without waiting, so the stream must already be closed when stop returns.
    EXPECT_EQ(sound.streams(kind), idle) << "the device is closed when stop returns";
    EXPECT_EQ(GetParam().speakerFirst ? startSpeaker() : startMicrophone(), PJ_SUCCESS) << "and can be opened again";
    EXPECT_TRUE(waitUntil([&] { return sound.streams(kind) == idle + 1; }, 20s));
    // The restarted test is stopped with stopSpeakerTest, which the cases show ends either kind;
    // TearDown's microphone stop covers the rest.
    EXPECT_EQ(engine.stopSpeakerTest(), PJ_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Orders, OneTestAtATime,
                         ::testing::Values(TestOrder{"SpeakerStoppedByMicrophoneStop", true, false},
                                           TestOrder{"MicrophoneStoppedBySpeakerStop", false, true},
                                           TestOrder{"SpeakerStoppedBySpeakerStop", true, true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(AudioTest, BadArgumentsStartNothing)
{
    // -2 is the default-playback marker. Three channels, a null client, or a null microphone
    // client are each refused.
    EXPECT_EQ(engine.startSpeakerTest(-2, 3, &client), PJ_EINVAL);
    EXPECT_EQ(engine.startSpeakerTest(-2, 1, nullptr), PJ_EINVAL);
    EXPECT_EQ(engine.startMicrophoneTest(-1, nullptr), PJ_EINVAL);
    // This start works only if the refused calls left no busy mark; the test it starts is stopped
    // by TearDown.
    EXPECT_EQ(engine.startMicrophoneTest(-1, &client), PJ_SUCCESS) << "nothing was left marked";
}

// A device that cannot be opened for the test's direction fails the start, which leaves nothing
// running. An index that names no device is refused at once.
TEST_F(AudioTest, UnopenableDeviceIsReported)
{
    struct Case {
        const char* device;
        unsigned dir;
        bool speaker;
    } cases[] = {{"dictaphone", 1, true}, {"earpiece", 2, false}};
    for (const Case& c : cases) {
        const int device = index(c.device, c.dir);
        ASSERT_GE(device, 0) << c.device;
        // A fresh client per case, so frames from a failed start can't mix with the other case.
        LevelClient failing;
        EXPECT_NE(c.speaker ? engine.startSpeakerTest(device, 1, &failing) : engine.startMicrophoneTest(device, &failing),
                  PJ_SUCCESS)
            << c.device;
        EXPECT_TRUE(failing.peaks().empty()) << c.device;
        EXPECT_EQ(engine.startSpeakerTest(-2, 1, &client), PJ_SUCCESS) << "the failed start left no mark";
        EXPECT_EQ(engine.stopSpeakerTest(), PJ_SUCCESS);
    }
    // The device count is one past the last index.
    EXPECT_EQ(engine.startSpeakerTest(engine.enumAudioDevices(nullptr, 0), 1, &client), PJMEDIA_EAUD_INVDEV);
    EXPECT_EQ(engine.startSpeakerTest(-2, 1, &client), PJ_SUCCESS) << "the refused start left no mark";
    EXPECT_EQ(engine.stopSpeakerTest(), PJ_SUCCESS);
    EXPECT_TRUE(client.peaks().empty());
}

// Without a started engine the device layer is down: 420003, and the mark stays until a stop.
TEST(AudioTestWithoutEngine, ReportsNotInitialisedUntilStopped)
{
    pjsipEngine engine;
    LevelClient client;
    // The failed start still leaves the busy mark, so the microphone start that follows is refused
    // as busy.
    EXPECT_EQ(engine.startSpeakerTest(-2, 1, &client), PJMEDIA_EAUD_INIT);
    EXPECT_EQ(engine.startMicrophoneTest(-1, &client), PJ_EBUSY);
    // The microphone stop clears a mark the speaker start set.
    EXPECT_EQ(engine.stopMicrophoneTest(), PJ_SUCCESS);
    EXPECT_EQ(engine.startMicrophoneTest(-1, &client), PJMEDIA_EAUD_INIT);
    EXPECT_EQ(engine.stopSpeakerTest(), PJ_SUCCESS);
    // Without the device layer, the getters return the raw default markers unresolved.
    EXPECT_EQ(engine.getCaptureDevice(), -1);
    EXPECT_EQ(engine.getPlaybackDevice(), -2);
    EXPECT_EQ(engine.setPlaybackDevice(0), PJMEDIA_EAUD_INIT);
}
