// The media path of an established PCMU call, against kamailio and a pjsua peer that loops every
// RTP packet back (--auto-loop). Run by hand, never by ctest:
//   build/tests/engine/media_benchmark [seconds]
// Mouth to ear: tone bursts played into the microphone sink come back on the speaker sink; both
// sinks' monitors are recorded, the two recordings are aligned by their sizes read at the same
// moments, and half the round trip is reported as the one-way delay. CPU: this process's user and
// system time while the call runs, scaled to a minute.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "SipPeers.h"
#include "ToneAnalysis.h"
#include "core/oxText.h"
#include "engine/pjsipEngine.h"

namespace {

constexpr unsigned kRate = 16000;

class NoSink final : public _IPjsipEvents {
public:
    int onCallEvent(int, int) override { return 0; }
    int onRegistrationEvent(int) override { return 0; }
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

// Indexes where a burst starts: loud after at least 500 ms of quiet.
std::vector<size_t> onsets(const std::vector<int16_t>& samples, int level)
{
    std::vector<size_t> found;
    size_t quiet = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(int(samples[i])) >= level) {
            if (quiet >= kRate / 2)
                found.push_back(i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return found;
}

// Bursts of 1 kHz, 100 ms long, one every 1.5 s.
void writeBursts(const std::filesystem::path& file, int count)
{
    const std::filesystem::path tone = file.parent_path() / "burst-tone.wav";
    writeToneWav(tone, 1000, 8000, 0.1, kRate);
    const std::string one = readWholeFile(tone).substr(44);
    std::string data;
    for (int i = 0; i < count; ++i)
        data += std::string(kRate * 2 * 14 / 10, '\0') + one;
    writeToneWav(file, 1000, 0, double(data.size()) / 2 / kRate, kRate);  // the header, then our data
    std::string wav = readWholeFile(file).substr(0, 44) + data;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << wav;
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 30;
    SoundRig sound;
    Registrar registrar;
    PjsuaPeer::Options options;
    options.autoAnswer = 200;
    options.extra = {"--auto-loop"};
    PjsuaPeer bob(registrar, options);
    if (!bob.waitRegistered()) {
        std::fprintf(stderr, "the peer did not register\n");
        return 1;
    }
    _sipserveraccount_t alice = sipAccount(registrar);
    wideCopy(alice.codec_list, u"PCMU");

    pjsipEngine engine;
    NoSink sink;
    engine.subscribe(&sink);
    if (engine.start(u"ZAVOLY 1.2", alice) != PJ_SUCCESS ||
        engine.makeCall(wideFromNarrow(registrar.uri("bob")).c_str()) != PJ_SUCCESS) {
        std::fprintf(stderr, "no call\n");
        return 1;
    }
    if (!waitUntil(
            [&] {
                pjsua_call_info info;
                const int id = engine.getCurrentCall();
                return id >= 0 && engine.getCallInfo(id, &info) == PJ_SUCCESS &&
                       info.media_status == PJSUA_CALL_MEDIA_ACTIVE;
            },
            20s)) {
        std::fprintf(stderr, "the call has no media\n");
        return 1;
    }

    const int bursts = seconds * 10 / 15;
    writeBursts(sound.dir() / "bursts.wav", bursts);
    SoundRig::Recording mouth(sound, 1, "microphone");
    SoundRig::Recording ear(sound, 1, "speaker");
    waitUntil([&] { return mouth.sampleCount() > 0 && ear.sampleCount() > 0; }, 10s);
    const double cpuBefore = cpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    std::vector<long> offsets;  // mouth position minus ear position at the same moment
    {
        SoundRig::Playback player(sound, sound.dir() / "bursts.wav");
        const auto until = wallBefore + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            const long m = static_cast<long>(mouth.sampleCount());
            const long e = static_cast<long>(ear.sampleCount());
            offsets.push_back(m - e);
            std::this_thread::sleep_for(37ms);
        }
    }
    const double cpu = cpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    engine.hangupCall(-1, 0);
    engine.stop();
    engine.unsubscribe(&sink);

    std::sort(offsets.begin(), offsets.end());
    const long offset = offsets[offsets.size() / 2];
    const std::vector<size_t> sent = onsets(mouth.samples(), 4000);
    const std::vector<size_t> heard = onsets(ear.samples(), 1000);
    std::vector<double> delays;
    for (size_t a : sent) {
        for (size_t b : heard) {
            const double ms = (double(b) + double(offset) - double(a)) * 1000 / kRate;
            if (ms > 0 && ms < 1400) {
                delays.push_back(ms);
                break;
            }
        }
    }
    std::printf("CPU of the engine's process during a PCMU call: %.2f s per minute (%.1f %% of one core)\n",
                cpu * 60 / wall, cpu * 100 / wall);
    if (delays.empty()) {
        std::printf("no burst came back (%zu sent, %zu heard)\n", sent.size(), heard.size());
        return 1;
    }
    std::sort(delays.begin(), delays.end());
    std::printf("round trip through the looping peer: bursts %zu/%zu  min %.0f ms  median %.0f ms  max %.0f ms\n",
                delays.size(), sent.size(), delays.front(), delays[delays.size() / 2], delays.back());
    std::printf("mouth to ear, one way (half the round trip): median %.0f ms\n", delays[delays.size() / 2] / 2);
    std::printf("alignment of the recordings: %ld samples (spread %ld..%ld)\n", offset, offsets.front(),
                offsets.back());
    return 0;
}
