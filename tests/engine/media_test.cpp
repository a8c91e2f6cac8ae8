// The engine's media side, heard on the private sound server: ring and ringback tones, the call's
// audio both ways, the codecs it offers and INFO requests both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "EngineFixture.h"
#include "ToneAnalysis.h"

namespace {

constexpr double kRate = 16000;  // of every recording
constexpr double kHeard = 1000;  // a tone at least this loud counts as heard

// Formats runs for failure messages, for example "on 2000 off 4000 ".
std::string describeRuns(const std::vector<ToneRun>& runs)
{
    std::string text;
    for (const ToneRun& r : runs)
        text += (r.on ? "on " : "off ") + std::to_string(r.ms) + " ";
    return text;
}

// The runs of `frequency` from the first sound on, the partial first and last runs dropped.
std::vector<ToneRun> measuredRuns(const std::vector<int16_t>& samples, double frequency)
{
    // Runs are found at half the heard level. Only an off run before the first sound is dropped at
    // the front, so a burst cut short by the device stays first, and callers allow for it.
    std::vector<ToneRun> runs = toneRuns(samples, frequency, kRate, kHeard / 2);
    if (!runs.empty() && !runs.front().on)
        runs.erase(runs.begin());
    if (!runs.empty())
        runs.pop_back();
    return runs;
}

class MediaTest : public EngineTest {
protected:
    // A fatal assertion in this void helper returns only from the helper, so the calling test goes
    // on after a failed start.
    void startWithCodecs(const char16_t* codecs)
    {
        _sipserveraccount_t a = account();
        wideCopy(a.codec_list, codecs);
        ASSERT_EQ(engine.start(kUserAgent, a), PJ_SUCCESS);
    }
    // Registers a pjsua peer for user with the registrar; extra passes further command-line
    // options, such as files to play or record.
    std::unique_ptr<PjsuaPeer> peer(const SipUser& user, int autoAnswer = 0, std::vector<std::string> extra = {})
    {
        return registeredPeer(registrar, user, autoAnswer, std::move(extra));
    }
    // Calls the raw callee and returns the INVITE it received.
    std::string callRaw(RawCallee& callee)
    {
        // EXPECT rather than ASSERT, since the helper returns a value; an empty string comes back
        // when no INVITE arrives.
        EXPECT_EQ(engine.makeCall(wideFromNarrow(callee.uri()).c_str()), PJ_SUCCESS);
        std::string invite = callee.waitForRequest("INVITE");
        EXPECT_FALSE(invite.empty());
        return invite;
    }
    // True once any call event, not a registration, has reported status as its last status, within
    // 20 s.
    bool waitForStatus(int status)
    {
        return waitUntil(
            [&] {
                for (const EngineEvent& e : sink.events())
                    if (!e.registration && e.lastStatus == status)
                        return true;
                return false;
            },
            20s);
    }
};

}  // namespace

// --- tones --------------------------------------------------------------------------------------

struct FirstAnswer {
    const char* name;
    // The status of the callee's first answer.
    int code;
    // Whether that answer carries SDP.
    bool sdp;
    // Whether the engine is expected to play its own ringback.
    bool ringback;
};

class RingbackByFirstAnswer : public MediaTest, public ::testing::WithParamInterface<FirstAnswer> {};

// Only a 180 without SDP makes the phone play its own ringback; an answer with SDP (early media
// or the call itself) never does.
TEST_P(RingbackByFirstAnswer, PlaysRingbackOnlyOnAPlain180)
{
    const FirstAnswer& c = GetParam();
    ASSERT_EQ(engine.start(kUserAgent, account()), PJ_SUCCESS);
    RawCallee callee;
    const std::string invite = callRaw(callee);
    // Recording starts before the answer, so the start of any ringback is captured.
    SoundRig::Recording speaker(sound);
    callee.respond(invite, c.code, c.sdp);
    ASSERT_TRUE(waitForStatus(c.code));
    if (!c.ringback) {
        EXPECT_FALSE(speaker.waitForSound(kHeard, 2500ms)) << "no ringback";
        return;
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            // Ringback counts as heard once its 440 Hz part lasts at least 100 ms.
            const std::vector<ToneRun> runs = toneRuns(speaker.samples(), 440, kRate, kHeard / 2);
            return std::any_of(runs.begin(), runs.end(), [](const ToneRun& r) { return r.on && r.ms >= 100; });
        },
        20s))
        << "ringback";

    // The answer stops it: after a second for what the sound server still holds, silence through
    // the time the next ringback burst would sound.
    callee.respond(invite, 200, true);
    ASSERT_TRUE(waitForStatus(200));
    SoundRig::Recording after(sound);
    // One second is discarded, leaving 5.5 s. With a 6 s cycle and 2 s on, any 5.5 s window
    // overlaps at least 1.5 s of tone, so ringback still playing cannot hide in it.
    ASSERT_TRUE(after.waitForSamples(static_cast<size_t>(kRate * 6.5)));
    const std::vector<int16_t> rest = after.samples();
    // The 440 Hz level plus the largest sample after the first second must stay under kHeard, so a
    // loud sound of any pitch fails the check, as well as leftover ringback.
    EXPECT_LT(toneLevel(rest, static_cast<size_t>(kRate), rest.size() - static_cast<size_t>(kRate), 440, kRate) +
                  *std::max_element(rest.begin() + static_cast<long>(kRate), rest.end()),
              kHeard)
        << "ringback after the answer";
}

// Only Plain180 expects ringback.
INSTANTIATE_TEST_SUITE_P(Answers, RingbackByFirstAnswer,
                         ::testing::Values(FirstAnswer{"Plain180", 180, false, true},
                                           FirstAnswer{"Ringing180WithSdp", 180, true, false},
                                           FirstAnswer{"Progress183WithSdp", 183, true, false},
                                           FirstAnswer{"AnswerWithout18x", 200, true, false}),
                         [](const auto& param) { return std::string(param.param.name); });

// Ringback: 440 + 480 Hz, 2 s on, 4 s off.
TEST_F(MediaTest, RingbackPattern)
{
    ASSERT_EQ(engine.start(kUserAgent, account()), PJ_SUCCESS);
    RawCallee callee;
    const std::string invite = callRaw(callee);
    SoundRig::Recording speaker(sound);
    callee.respond(invite, 180, false);
    ASSERT_TRUE(speaker.waitForSound(kHeard));
    // At least 10 s of recording holds the first burst, the 4 s gap, the second 2 s burst and the
    // start of the next gap.
    ASSERT_TRUE(speaker.waitForSamples(static_cast<size_t>(kRate * 10)));
    const std::vector<int16_t> samples = speaker.samples();

    // The device may swallow the start of the first burst: the second one is measured whole.
    const std::vector<ToneRun> runs = measuredRuns(samples, 440);
    ASSERT_GE(runs.size(), 3u) << describeRuns(runs);
    EXPECT_TRUE(runs[0].on);
    // The first burst may be shortened, hence 1900 ± 200 ms; the gap and the second burst must be
    // within 100 ms.
    EXPECT_NEAR(runs[0].ms, 1900, 200) << describeRuns(runs);
    EXPECT_NEAR(runs[1].ms, 4000, 100) << describeRuns(runs);
    EXPECT_NEAR(runs[2].ms, 2000, 100) << describeRuns(runs);
    // 0.5 s, 8000 samples, into the first sound lies inside the first burst.
    const size_t middle = static_cast<size_t>(kRate * 0.5);
    const size_t firstSound = [&] {
        size_t i = 0;
        while (i < samples.size() && std::abs(samples[i]) < kHeard)
            ++i;
        return i;
    }();
    // 100 ms there must carry 480 Hz, ringback's second tone, and almost none of the ring tone's
    // 800 Hz.
    EXPECT_GT(toneLevel(samples, firstSound + middle, 1600, 480, kRate), kHeard / 2);
    EXPECT_LT(toneLevel(samples, firstSound + middle, 1600, 800, kRate), kHeard / 10);
}

// Ring: three bursts of 800 + 640 Hz, 200 ms on and 100 ms off, then 3 s off.
TEST_F(MediaTest, RingPattern)
{
    ASSERT_EQ(engine.start(kUserAgent, account()), PJ_SUCCESS);
    auto carol = peer(kCarol);
    SoundRig::Recording speaker(sound);
    // carol calls alice, so the engine rings.
    carol->call(uri("alice"));
    ASSERT_TRUE(speaker.waitForSound(kHeard));
    ASSERT_TRUE(speaker.waitForSamples(static_cast<size_t>(kRate * 9)));
    // The device may swallow the start of the first burst: measure from the first long pause on.
    std::vector<ToneRun> runs = measuredRuns(speaker.samples(), 800);
    const std::string all = describeRuns(runs);
    // Dropping runs under 1 s leaves the list starting at a 3 s pause, so the first whole group of
    // bursts is measured.
    while (!runs.empty() && runs.front().ms < 1000)
        runs.erase(runs.begin());
    ASSERT_GE(runs.size(), 7u) << all;
    // Even indexes are off and odd ones on: pause, burst, gap, burst, gap, burst, pause.
    const int expected[] = {3000, 200, 100, 200, 100, 200, 3000};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(runs[i].on, i % 2 == 1) << i << ": " << all;
        // Pauses get 100 ms of tolerance, bursts and gaps 40 ms.
        EXPECT_NEAR(runs[i].ms, expected[i], expected[i] > 1000 ? 100 : 40) << i << ": " << all;
    }
    // Counts runs of the given frequency lasting 200 ± 40 ms.
    auto bursts = [&](double frequency) {
        const std::vector<ToneRun> r = toneRuns(speaker.samples(), frequency, kRate, kHeard / 2);
        return std::count_if(r.begin(), r.end(), [](const ToneRun& x) { return x.on && std::abs(x.ms - 200) <= 40; });
    };
    // 640 Hz in at least three bursts shows that the ring has both tones.
    EXPECT_GE(bursts(640), 3) << "640 Hz sounds with the bursts";
}

// Two ringing calls share one ring tone, which goes on until the last of them stops ringing.
TEST_F(MediaTest, OneRingForTwoRingingCalls)
{
    ASSERT_EQ(engine.start(kUserAgent, account()), PJ_SUCCESS);
    auto carol = peer(kCarol);
    auto bob = peer(kBob);
    carol->call(uri("alice"));
    ASSERT_TRUE(carol->waitForLog("180 Ringing")) << carol->log();
    bob->call(uri("alice"));
    ASSERT_TRUE(bob->waitForLog("180 Ringing")) << bob->log();
    // Both incoming calls are ringing before either is hung up.
    ASSERT_TRUE(sink.waitForCalls(2));

    // Typing "h" into carol's pjsua console hangs up her call.
    carol->type({"h"});
    ASSERT_TRUE(sink.waitForCallState(sink.nthCall(0), PJSIP_INV_STATE_DISCONNECTED));
    // A ring period after the first second: what the sound server held has played out by then.
    auto ringsLater = [&](const SoundRig::Recording& r) {
        // Waits for 5 s of recording and looks for a loud sample after the first second. The 3 s
        // pause of the ring fits in the remaining 4 s, so a ring still going always shows.
        EXPECT_TRUE(r.waitForSamples(static_cast<size_t>(kRate * 5)));
        const std::vector<int16_t> rest = r.samples();
        // std::min keeps the start offset inside a short recording.
        return std::any_of(rest.begin() + static_cast<long>(std::min<size_t>(kRate, rest.size())), rest.end(),
                           [](int16_t v) { return std::abs(int(v)) >= kHeard; });
    };
    SoundRig::Recording stillRinging(sound);
    EXPECT_TRUE(ringsLater(stillRinging)) << "the second call still rings";

    bob->type({"h"});
    ASSERT_TRUE(sink.waitForCallState(sink.nthCall(1), PJSIP_INV_STATE_DISCONNECTED));
    SoundRig::Recording quiet(sound);
    EXPECT_FALSE(ringsLater(quiet)) << "silence once both calls ended";
}

// --- the call's audio ---------------------------------------------------------------------------

// The peer plays 600 Hz into the call and records what it receives; our microphone hears 1000 Hz.
TEST_F(MediaTest, AudioFlowsBothWaysInACall)
{
    ASSERT_EQ(engine.start(kUserAgent, account()), PJ_SUCCESS);
    const auto dir = sound.dir();
    // Different frequencies for each direction, so each recording shows which side it came from.
    writeToneWav(dir / "peer.wav", 600, 8000, 30);
    writeToneWav(dir / "mouth.wav", 1000, 8000, 30);
    auto bob = peer(kBob, 200,
                    {"--play-file=" + (dir / "peer.wav").string(), "--auto-play",
                     "--rec-file=" + (dir / "peer-heard.wav").string(), "--auto-rec"});
    // Plays into our microphone for the call's duration.
    SoundRig::Playback mouth(sound, dir / "mouth.wav");
    SoundRig::Recording speaker(sound);
    ASSERT_EQ(call("bob"), PJ_SUCCESS);
    ASSERT_TRUE(sink.waitForCalls(1));
    ASSERT_TRUE(sink.waitForCallState(sink.nthCall(0), PJSIP_INV_STATE_CONFIRMED));

    // 1600 samples, 100 ms at 16 kHz, taken from the recording's end, so the check follows what
    // plays now.
    const size_t window = 1600;
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::vector<int16_t> s = speaker.samples();
            return s.size() > window && toneLevel(s, s.size() - window, window, 600, kRate) > kHeard;
        },
        20s))
        << "the peer's tone reaches our speaker";

    EXPECT_TRUE(waitUntil(
        [&] {
            // Reads the peer's recording as WAV: the sample rate is at byte 24 of the header, and
            // the samples follow the "data" id and its 4-byte size.
            const std::string wav = readWholeFile(dir / "peer-heard.wav");
            const size_t data = wav.find("data");
            // The file is still too short or has no data chunk yet, so the check tries again.
            if (wav.size() < 28 || data == std::string::npos)
                return false;
            uint32_t rate = 0;
            std::memcpy(&rate, wav.data() + 24, 4);
            std::vector<int16_t> s((wav.size() - data - 8) / 2);
            std::memcpy(s.data(), wav.data() + data + 8, s.size() * 2);
            // The last 100 ms at the file's own rate.
            const size_t n = rate / 10;
            return s.size() > n && toneLevel(s, s.size() - n, n, 1000, rate) > kHeard;
        },
        20s))
        << "our microphone reaches the peer";
}

// --- codecs -------------------------------------------------------------------------------------

struct OfferCase {
    const char* name;
    const char16_t* codecList;
    std::vector<std::string> payloads;  // of the offer's audio codecs, in order
};

class OfferedCodecs : public MediaTest, public ::testing::WithParamInterface<OfferCase> {};

// The INVITE offers the account's codecs in its order and nothing else but telephone events.
TEST_P(OfferedCodecs, FollowTheAccountsList)
{
    startWithCodecs(GetParam().codecList);
    RawCallee callee;
    const std::string invite = callRaw(callee);
    // In "m=audio <port> <proto> <payloads...>", the words from the fourth on are payload types;
    // those mapped to telephone-event are left out.
    std::istringstream line(RawCallee::mediaLine(invite));
    std::string word;
    std::vector<std::string> payloads;
    for (int i = 0; line >> word; ++i)
        if (i >= 3 && invite.find("a=rtpmap:" + word + " telephone-event") == std::string::npos)
            payloads.push_back(word);
    EXPECT_EQ(payloads, GetParam().payloads) << invite;
}

// Payload types 0, 8 and 9 are the static types of PCMU, PCMA and G722. An empty list offers PCMU
// then PCMA, and an unknown name is skipped.
INSTANTIATE_TEST_SUITE_P(
    Lists, OfferedCodecs,
    ::testing::Values(OfferCase{"PcmuFirst", u"PCMU;PCMA", {"0", "8"}},
                      OfferCase{"PcmaFirst", u"PCMA;PCMU", {"8", "0"}},
                      OfferCase{"EmptyMeansPcmuPcma", u"", {"0", "8"}},
                      OfferCase{"UnknownNameSkipped", u"BOGUS;PCMA", {"8"}},
                      OfferCase{"WidebandFirst", u"G722;PCMU", {"9", "0"}}),
    [](const auto& param) { return std::string(param.param.name); });

struct PriorityCase {
    const char* name;
    const char16_t* list;
    bool enable;
    std::map<std::string, int> priorities;  // codec id prefix -> priority
    int others;                             // of every codec not named
    bool refused = false;                   // a piece names no codec: the result says so
};

class CodecPriorities : public MediaTest, public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(CodecPriorities, CountDownFrom159)
{
    const PriorityCase& c = GetParam();
    ASSERT_EQ(engine.start(kUserAgent, account()), PJ_SUCCESS);
    // Everything is disabled first, so codecs the list does not set keep the priority `others`.
    ASSERT_EQ(engine.disableAllCodecs(), PJ_SUCCESS);
    // The call must fail exactly when the case expects a refusal.
    EXPECT_EQ(engine.setCodecPriorities(c.list, c.enable) != PJ_SUCCESS, c.refused);
    pjsua_codec_info codecs[32];
    ASSERT_EQ(engine.enumCodecs(codecs, 32), PJ_SUCCESS);
    for (const pjsua_codec_info& codec : codecs) {
        const std::string id(codec.codec_id.ptr ? codec.codec_id.ptr : "", codec.codec_id.slen);
        if (id.empty())
            continue;
        // Ids are matched by prefix, so "PCMU" matches "PCMU/8000/1".
        int wanted = c.others;
        for (const auto& [prefix, priority] : c.priorities)
            if (id.rfind(prefix, 0) == 0)
                wanted = priority;
        EXPECT_EQ(codec.priority, wanted) << id;
    }
}

// Priorities count down from 159 by position. An unknown piece still uses its place: in
// PCMU;BOGUS;PCMA, PCMA gets 157 and the call fails. A trailing empty piece sets nothing. In
// PCMU;;PCMA, the middle piece sets every codec to 158, overwriting PCMU's 159, and then PCMA gets
// 157.
INSTANTIATE_TEST_SUITE_P(
    Lists, CodecPriorities,
    ::testing::Values(PriorityCase{"Enabled", u"PCMU;PCMA", true, {{"PCMU", 159}, {"PCMA", 158}}, 0},
                      PriorityCase{"Disabled", u"PCMU;PCMA", false, {}, 0},
                      PriorityCase{"EmptyList", u"", true, {{"PCMU", 159}, {"PCMA", 158}}, 0},
                      PriorityCase{"TrailingSemicolon", u"PCMA;", true, {{"PCMA", 159}}, 0},
                      PriorityCase{"UnknownFirst", u"BOGUS;PCMA", true, {{"PCMA", 158}}, 0, true},
                      PriorityCase{"UnknownBetween", u"PCMU;BOGUS;PCMA", true, {{"PCMU", 159}, {"PCMA", 157}}, 0, true},
                      // The empty middle piece names every codec.
                      PriorityCase{"EmptyMiddlePiece", u"PCMU;;PCMA", true, {{"PCMA", 157}}, 158}),
    [](const auto& param) { return std::string(param.param.name); });

// --- INFO ---------------------------------------------------------------------------------------

TEST_F(MediaTest, DtmfIsOneInfoPerDigitInOrder)
{
    ASSERT_EQ(engine.start(kUserAgent, account()), PJ_SUCCESS);
    ASSERT_TRUE(sink.waitForRegistration(200));
    auto bob = peer(kBob, 200);
    // Without a call sendDtmf fails; the Signal=9 count below shows nothing reached bob.
    EXPECT_NE(engine.sendDtmf(u"9"), PJ_SUCCESS) << "no call: nothing is sent, and the result says so";
    ASSERT_EQ(call("bob"), PJ_SUCCESS);
    ASSERT_TRUE(sink.waitForCalls(1));
    ASSERT_TRUE(sink.waitForCallState(sink.nthCall(0), PJSIP_INV_STATE_CONFIRMED));

    // "12#" must give one INFO per digit, each with Duration=160.
    EXPECT_EQ(engine.sendDtmf(u"12#"), PJ_SUCCESS);
    // Waits until bob's log shows three INFO requests.
    ASSERT_TRUE(bob->waitForLog("Request msg INFO", 3)) << bob->log();
    const std::string log = bob->log();
    size_t at = 0;
    for (const char* body : {"Signal=1\r\nDuration=160", "Signal=2\r\nDuration=160", "Signal=#\r\nDuration=160"}) {
        // Each search starts where the previous body was found, so the bodies must appear in the
        // order sent.
        at = log.find(body, at);
        ASSERT_NE(at, std::string::npos) << body << " in order\n" << log;
    }
    // Exactly three dtmf-relay bodies: one per digit, and no extra INFO.
    EXPECT_EQ(bob->count("Content-Type: application/dtmf-relay"), 3u) << log;
    EXPECT_EQ(bob->count("Signal=9"), 0u) << "nothing was sent before the call";
}

struct ReceivedInfo {
    const char* name;
    const char* contentType;
    const char* body;
    int answer;
};

class InfoAnswer : public MediaTest, public ::testing::WithParamInterface<ReceivedInfo> {};

TEST_P(InfoAnswer, DependsOnTheBody)
{
    ASSERT_EQ(engine.start(kUserAgent, account()), PJ_SUCCESS);
    RawCallee callee;
    const std::string invite = callRaw(callee);
    callee.respond(invite, 200, true);
    ASSERT_TRUE(waitForStatus(200));
    // sendInDialog returns the status the engine answered with.
    EXPECT_EQ(callee.sendInDialog(invite, "INFO", GetParam().contentType, GetParam().body), GetParam().answer);
}

// Any INFO with a body and content type gets 200, whether or not it is DTMF; one with neither gets
// 400.
INSTANTIATE_TEST_SUITE_P(Bodies, InfoAnswer,
                         ::testing::Values(ReceivedInfo{"Dtmf", "application/dtmf-relay",
                                                        "Signal=5\r\nDuration=160", 200},
                                           ReceivedInfo{"Other", "text/plain", "hello", 200},
                                           ReceivedInfo{"NoBody", "", "", 400}),
                         [](const auto& param) { return std::string(param.param.name); });
