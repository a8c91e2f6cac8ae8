// pjsipEngine's audio-device side: the device list, the capture and playback devices that calls
// use, and the two audio tests (a test tone on a speaker, the captured frames of a microphone).
#include <cmath>
#include <cstring>
#include <string>

#include "core/oxText.h"
#include "engine/pjsipEngine.h"

namespace {

constexpr unsigned kSineClockRate = 11025;
constexpr unsigned kTestStackSize = 8192;
constexpr unsigned kTestPoolSize = 4000;
constexpr unsigned kReleaseDelayMs = 100;

bool mediaUsable()
{
    pjsua_state state = pjsua_get_state();
    return state >= PJSUA_STATE_INIT && state < PJSUA_STATE_CLOSING;
}

// The device layer reads its table without a bounds check: any negative index stands for a
// default device and an index past the list reads stale entries. Only real indexes and the two
// default markers get through.
bool validDevice(int index)
{
    return index == PJMEDIA_AUD_DEFAULT_CAPTURE_DEV || index == PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV ||
           (index >= 0 && index < static_cast<int>(pjmedia_aud_dev_count()));
}

// At most `limit` characters of a wide text, narrow.
std::string narrowPrefix(const char16_t* text, size_t limit)
{
    return narrowFromWide(wideView(text).substr(0, limit));
}

// The speaker test's tone: four sine periods per table of 220 samples (about 200 Hz at 11025 Hz)
// on the left; in stereo the right channel steps through the table twice as fast (about 400 Hz).
struct SinePort {
    pjmedia_port base;
    unsigned count;
    pj_int16_t* samples;
    pj_uint16_t left, right;
};

pj_status_t sineGetFrame(pjmedia_port* port, pjmedia_frame* frame)
{
    auto* sine = reinterpret_cast<SinePort*>(port);
    const unsigned channels = PJMEDIA_PIA_CCNT(&port->info);
    const unsigned periods = static_cast<unsigned>(frame->size / 2 / channels);
    auto* out = static_cast<pj_int16_t*>(frame->buf);
    for (unsigned i = 0; i < periods; ++i) {
        *out++ = sine->samples[sine->left];
        if (++sine->left >= sine->count)
            sine->left = 0;
        if (channels == 2) {
            *out++ = sine->samples[sine->right];
            sine->right = static_cast<pj_uint16_t>(sine->right + 2);
            if (sine->right >= sine->count)
                sine->right = 0;
        }
    }
    frame->type = PJMEDIA_FRAME_TYPE_AUDIO;
    return PJ_SUCCESS;
}

pj_status_t createSinePort(pj_pool_t* pool, unsigned clockRate, unsigned channels, pjmedia_port** out)
{
    if (channels != 1 && channels != 2)
        return PJ_EINVAL;
    auto* sine = static_cast<SinePort*>(pj_pool_zalloc(pool, sizeof(SinePort)));
    if (!sine)
        return PJ_ENOMEM;
    const unsigned samplesPerFrame = clockRate * 20 / 1000 * channels;
    pj_str_t name = pj_str(const_cast<char*>("sine generator"));
    pjmedia_port_info_init(&sine->base.info, &name, PJMEDIA_SIG_CLASS_PORT_AUD('s', 'i'), clockRate, channels, 16,
                           samplesPerFrame);
    sine->count = samplesPerFrame / channels;
    sine->samples = static_cast<pj_int16_t*>(pj_pool_alloc(pool, sine->count * sizeof(pj_int16_t)));
    if (!sine->samples)
        return PJ_ENOMEM;
    for (unsigned i = 0; i < sine->count; ++i)
        sine->samples[i] = static_cast<pj_int16_t>(10000 * std::sin(double(i) / sine->count * 3.14159265 * 8));
    sine->base.get_frame = &sineGetFrame;
    *out = &sine->base;
    return PJ_SUCCESS;
}

}  // namespace

// --- devices ------------------------------------------------------------------------------------

int pjsipEngine::enumAudioDevices(pjmedia_aud_dev_info* out, int capacity)
{
    const int count = static_cast<int>(pjmedia_aud_dev_count());
    if (out && count > 0 && capacity >= count) {
        for (int i = 0; i < count; ++i) {
            std::memset(&out[i], 0, sizeof out[i]);
            pjmedia_aud_dev_get_info(i, &out[i]);
        }
    }
    return count;
}

int pjsipEngine::findAudioDevice(const char16_t* driver, const char16_t* name, unsigned dirFlags)
{
    const std::string wantedDriver = narrowPrefix(driver, 31);
    const std::string wantedName = narrowPrefix(name, 63);
    const unsigned count = pjmedia_aud_dev_count();
    for (unsigned i = 0; i < count; ++i) {
        pjmedia_aud_dev_info info;
        std::memset(&info, 0, sizeof info);
        if (pjmedia_aud_dev_get_info(static_cast<pjmedia_aud_dev_index>(i), &info) != PJ_SUCCESS)
            continue;
        if (wantedDriver != info.driver || wantedName != info.name)
            continue;
        if ((dirFlags & 1) && info.input_count == 0)
            continue;
        if ((dirFlags & 2) && info.output_count == 0)
            continue;
        return static_cast<int>(i);
    }
    return -1;
}

int pjsipEngine::findAudioDeviceByInfo(const pjmedia_aud_dev_info* info, unsigned dirFlags)
{
    if (!info)
        return -1;
    char driver[sizeof info->driver + 1] = {};
    char name[sizeof info->name + 1] = {};
    std::memcpy(driver, info->driver, sizeof info->driver);
    std::memcpy(name, info->name, sizeof info->name);
    _IPjsipEngine* engine = this;
    return engine->findAudioDevice(wideFromNarrow(driver).c_str(), wideFromNarrow(name).c_str(), dirFlags);
}

namespace {

// The real index behind a device id that may be one of the library's default markers.
int resolveDevice(int id)
{
    if (!validDevice(id))
        return -1;
    pjmedia_aud_dev_info info;
    std::memset(&info, 0, sizeof info);
    if (pjmedia_aud_dev_get_info(id, &info) != PJ_SUCCESS)
        return -1;
    pjmedia_aud_dev_index index = -1;
    if (pjmedia_aud_dev_lookup(info.driver, info.name, &index) != PJ_SUCCESS)
        return -1;
    return index;
}

// Makes the pair the one calls and tones use. An open sound device is closed and the pair opened
// at once, also during a call; a closed one stays closed until a call or tone needs it, so that
// choosing devices never leaves an idle phone holding a sound stream.
pj_status_t selectSoundDevices(int capture, int playback)
{
    pjsua_snd_dev_param param;
    if (pj_status_t status = pjsua_get_snd_dev2(&param); status != PJ_SUCCESS)
        return status;
    param.capture_dev = capture;
    param.playback_dev = playback;
    param.mode |= PJSUA_SND_DEV_NO_IMMEDIATE_OPEN;
    return pjsua_set_snd_dev2(&param);
}

}  // namespace

int pjsipEngine::getCaptureDevice()
{
    int capture = PJMEDIA_AUD_DEFAULT_CAPTURE_DEV;
    int playback = PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV;
    if (!mediaUsable() || pjsua_get_snd_dev(&capture, &playback) != PJ_SUCCESS)
        return PJMEDIA_AUD_DEFAULT_CAPTURE_DEV;
    return resolveDevice(capture);
}

int pjsipEngine::getPlaybackDevice()
{
    int capture = PJMEDIA_AUD_DEFAULT_CAPTURE_DEV;
    int playback = PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV;
    if (!mediaUsable() || pjsua_get_snd_dev(&capture, &playback) != PJ_SUCCESS)
        return PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV;
    return resolveDevice(playback);
}

pj_status_t pjsipEngine::setCaptureDevice(int index)
{
    if (!mediaUsable())
        return PJMEDIA_EAUD_INIT;
    if (!validDevice(index))
        return PJMEDIA_EAUD_INVDEV;
    return selectSoundDevices(index, getPlaybackDevice());
}

pj_status_t pjsipEngine::setPlaybackDevice(int index)
{
    if (!mediaUsable())
        return PJMEDIA_EAUD_INIT;
    if (!validDevice(index))
        return PJMEDIA_EAUD_INVDEV;
    return selectSoundDevices(getCaptureDevice(), index);
}

namespace {

// The library's record of a device the caller has already checked.
pj_status_t readDeviceInfo(int index, pjmedia_aud_dev_info& info)
{
    std::memset(&info, 0, sizeof info);
    return pjmedia_aud_dev_get_info(index, &info);
}

}  // namespace

pj_status_t pjsipEngine::getAudioDeviceName(int index, oxStr& out)
{
    pjmedia_aud_dev_info info;
    pj_status_t status = validDevice(index) ? readDeviceInfo(index, info) : PJMEDIA_EAUD_INVDEV;
    if (status == PJ_SUCCESS)
        out = oxStr(info.name);
    return status;
}

pj_status_t pjsipEngine::getAudioDriverName(int index, oxStr& out)
{
    pjmedia_aud_dev_info info;
    pj_status_t status = validDevice(index) ? readDeviceInfo(index, info) : PJMEDIA_EAUD_INVDEV;
    if (status == PJ_SUCCESS)
        out = oxStr(info.driver);
    return status;
}

// --- audio tests --------------------------------------------------------------------------------

pj_status_t pjsipEngine::startSpeakerTest(int device, unsigned channels, _IPjsipAudioTestClient* client)
{
    if (channels != 1 && channels != 2)
        return PJ_EINVAL;
    return startTest("wav-test", "aud_test", device, channels, client, &speakerTestThread);
}

pj_status_t pjsipEngine::startMicrophoneTest(int device, _IPjsipAudioTestClient* client)
{
    return startTest("mic-test", "aud_mic_test", device, 1, client, &micTestThread);
}

pj_status_t pjsipEngine::stopSpeakerTest()
{
    endTest();
    return PJ_SUCCESS;
}

pj_status_t pjsipEngine::stopMicrophoneTest()
{
    return endTest();
}

// The client marks the test as running; a test without one could never be told apart from no
// test, so it is refused.
pj_status_t pjsipEngine::startTest(const char* poolName, const char* threadName, int device, unsigned channels,
                                   _IPjsipAudioTestClient* client, pj_thread_proc* thread)
{
    if (!client)
        return PJ_EINVAL;
    {
        oxAutoLock hold(testLock_);
        if (test_.client)
            return PJ_EBUSY;
        test_.client = client;
    }
    // Without the stack the device layer is down: the mark stays until the matching stop.
    if (!mediaUsable())
        return PJMEDIA_EAUD_INIT;
    if (!validDevice(device)) {
        endTest();
        return PJMEDIA_EAUD_INVDEV;
    }

    test_.pool = pj_pool_create(pjsua_get_pool_factory(), poolName, kTestPoolSize, kTestPoolSize, nullptr);
    if (!test_.pool) {
        endTest();
        return PJ_ENOMEM;
    }
    test_.device = device;
    test_.channels = channels;
    pj_status_t status = pj_event_create(test_.pool, threadName, PJ_TRUE, PJ_FALSE, &test_.stopEvent);
    if (status == PJ_SUCCESS)
        status = pj_event_create(test_.pool, "aud_opened", PJ_TRUE, PJ_FALSE, &test_.openedEvent);
    if (status == PJ_SUCCESS)
        status = pj_thread_create(test_.pool, threadName, thread, &test_, kTestStackSize, PJ_THREAD_SUSPENDED,
                                  &test_.thread);
    if (status == PJ_SUCCESS)
        status = pj_thread_resume(test_.thread);
    // The caller learns whether the device opened: a test that cannot play or capture is no test.
    if (status == PJ_SUCCESS)
        status = pj_event_wait(test_.openedEvent);
    if (status == PJ_SUCCESS)
        status = test_.openStatus;
    if (status != PJ_SUCCESS) {
        endTest();
        return status;
    }
    return PJ_SUCCESS;
}

void pjsipEngine::reportOpened(TestState* test, pj_status_t status)
{
    test->openStatus = status;
    pj_event_set(test->openedEvent);
}

// Either kind of test ends here: both share the one test state.
pj_status_t pjsipEngine::endTest()
{
    oxAutoLock hold(testLock_);
    pj_status_t status = PJ_SUCCESS;
    if (test_.stopEvent) {
        status = pj_event_set(test_.stopEvent);
        if (test_.thread) {
            status = pj_thread_join(test_.thread);
            status = pj_thread_destroy(test_.thread);
        }
        status = pj_event_destroy(test_.stopEvent);
    }
    if (test_.openedEvent)
        pj_event_destroy(test_.openedEvent);
    if (test_.pool)
        pj_pool_release(test_.pool);
    std::memset(&test_, 0, sizeof test_);
    return status;
}

// The speaker test's thread: plays the sine generator on the device until told to stop.
int pjsipEngine::speakerTestThread(void* state)
{
    auto* test = static_cast<TestState*>(state);
    pjmedia_port* sine = nullptr;
    pj_status_t status = createSinePort(test->pool, kSineClockRate, test->channels, &sine);
    if (status != PJ_SUCCESS) {
        reportOpened(test, status);
        return status;
    }
    pjmedia_snd_port* player = nullptr;
    status = pjmedia_snd_port_create_player(test->pool, test->device, PJMEDIA_PIA_SRATE(&sine->info),
                                            PJMEDIA_PIA_CCNT(&sine->info), PJMEDIA_PIA_SPF(&sine->info),
                                            PJMEDIA_PIA_BITS(&sine->info), 0, &player);
    if (status != PJ_SUCCESS) {
        reportOpened(test, status);
        pjmedia_port_destroy(sine);
        return status;
    }
    status = pjmedia_snd_port_connect(player, sine);
    reportOpened(test, status);
    if (status == PJ_SUCCESS) {
        pj_event_wait(test->stopEvent);
        pjmedia_snd_port_disconnect(player);
        pj_thread_sleep(kReleaseDelayMs);
    }
    pjmedia_snd_port_destroy(player);
    pjmedia_port_destroy(sine);
    return PJ_SUCCESS;
}

// The microphone test's thread: captures from the device in its own format until told to stop.
int pjsipEngine::micTestThread(void* state)
{
    auto* test = static_cast<TestState*>(state);
    pjmedia_aud_param param;
    pj_status_t status = pjmedia_aud_dev_default_param(test->device, &param);
    if (status == PJ_SUCCESS && param.dir != PJMEDIA_DIR_CAPTURE && param.dir != PJMEDIA_DIR_CAPTURE_PLAYBACK)
        status = PJMEDIA_EAUD_INVDEV;  // a device that only plays
    param.dir = PJMEDIA_DIR_CAPTURE;
    if (status == PJ_SUCCESS)
        status = pjmedia_aud_stream_create(&param, &captureCallback, nullptr, test, &test->stream);
    if (status != PJ_SUCCESS) {
        reportOpened(test, status);
        return status;
    }
    status = pjmedia_aud_stream_start(test->stream);
    reportOpened(test, status);
    if (status == PJ_SUCCESS) {
        pj_event_wait(test->stopEvent);
        pj_thread_sleep(kReleaseDelayMs);
        pjmedia_aud_stream_stop(test->stream);
    }
    pjmedia_aud_stream_destroy(test->stream);
    test->stream = nullptr;
    return PJ_SUCCESS;
}

// On the device's thread: hands every 16-bit mono frame to the client.
pj_status_t pjsipEngine::captureCallback(void* state, pjmedia_frame* frame)
{
    auto* test = static_cast<TestState*>(state);
    pjmedia_aud_param param;
    pj_status_t status = pjmedia_aud_stream_get_param(test->stream, &param);
    if (status == PJ_SUCCESS && param.bits_per_sample == 16 && param.channel_count == 1 && test->client)
        test->client->onAudioFrame(test->stream, frame);
    return status;
}
