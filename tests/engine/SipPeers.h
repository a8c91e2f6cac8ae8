// Real SIP peers for the engine tests, all on 127.0.0.1 and stopped by PID: kamailio as registrar
// and proxy with digest authentication, pjsua clients as the far end (scripted through their
// stdin), and a raw UDP socket for hand-made requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "core/records.h"

using namespace std::chrono_literals;

// A private folder, removed afterwards.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A port that is free for both UDP and TCP on 127.0.0.1 right now.
unsigned freeLocalPort();
std::string readWholeFile(const std::filesystem::path& file);
// How often `what` occurs in `text` (overlapping occurrences counted).
size_t countOf(const std::string& text, const std::string& what);

// The users the registrar knows, with their passwords.
struct SipUser {
    const char* name;
    const char* password;
};
inline constexpr SipUser kAlice{"alice", "alice-secret"};  // the engine's account
inline constexpr SipUser kBob{"bob", "bob-secret"};
inline constexpr SipUser kCarol{"carol", "carol-secret"};

// kamailio on a free port (UDP and TCP). Its realm and SIP domain are both "127.0.0.1:<port>".
class Registrar {
public:
    Registrar();
    unsigned port() const { return port_; }
    std::string domain() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string uri(const std::string& user) const { return "sip:" + user + "@" + domain(); }
    std::string log() const { return readWholeFile(dir_.path() / "kamailio.log"); }
    bool waitForLog(const std::string& text, std::chrono::milliseconds limit = 20s) const;

private:
    ScratchDir dir_;
    unsigned port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// The pjsua client as the far end, registered with the registrar as `user`.
class PjsuaPeer {
public:
    struct Options {
        SipUser user = kBob;
        int autoAnswer = 0;  // the code it answers every incoming call with; 0: it waits
        bool nullAudio = true;
        std::vector<std::string> extra;
    };
    PjsuaPeer(const Registrar& registrar, const Options& options);
    ~PjsuaPeer();

    // Lines for its console, as a person would type them ("m", "<uri>", "h", "a", "200" ...).
    void type(const std::vector<std::string>& lines);
    void call(const std::string& uri) { type({"m", uri}); }
    std::string log() const { return readWholeFile(dir_.path() / "pjsua.log"); }
    // Times `text` appears in its log.
    size_t count(const std::string& text) const;
    bool waitForLog(const std::string& text, size_t times = 1, std::chrono::milliseconds limit = 20s) const;
    bool waitRegistered() const { return waitForLog("registration success"); }

private:
    ScratchDir dir_;
    int console_ = -1;
    std::unique_ptr<ChildProcess> process_;
};

// A pjsua peer as `user`, started and registered with `registrar` (a failure to register fails the
// test, with the peer's log).
std::unique_ptr<PjsuaPeer> registeredPeer(const Registrar& registrar, const SipUser& user, int autoAnswer = 0,
                                          std::vector<std::string> extra = {});

// A UDP socket on 127.0.0.1 for requests written by hand.
class RawSipSocket {
public:
    RawSipSocket();
    ~RawSipSocket();
    unsigned port() const { return port_; }
    void sendTo(unsigned port, const std::string& datagram);
    // The next datagram, or empty after `limit`.
    std::string receive(std::chrono::milliseconds limit = 10s);

private:
    int fd_ = -1;
    unsigned port_ = 0;
};

// A far end written by hand on a RawSipSocket: the engine calls it directly
// ("sip:raw@127.0.0.1:<port>;transport=udp") and the test answers the INVITE as it likes.
class RawCallee {
public:
    std::string uri() const { return "sip:raw@127.0.0.1:" + std::to_string(socket_.port()) + ";transport=udp"; }
    // The next request with this method, or empty after `limit`; others are dropped.
    std::string waitForRequest(const std::string& method, std::chrono::milliseconds limit = 10s);
    // Answers `invite` (a provisional or final code), with an SDP answer for PCMU or without a body.
    void respond(const std::string& invite, int code, bool withSdp);
    // The same with an SDP answer of the test's own (empty: no body).
    void respondWithSdp(const std::string& invite, int code, const std::string& sdp);
    // A request inside the dialog of an answered `invite`, sent to the engine on 5060; returns the
    // status code of its answer (0 when none came).
    int sendInDialog(const std::string& invite, const std::string& method, const std::string& contentType,
                     const std::string& body);
    // The same, collecting every final answer to the request that arrives within `window`.
    std::vector<int> finalAnswersInDialog(const std::string& invite, const std::string& method,
                                          const std::string& contentType, const std::string& body,
                                          std::chrono::milliseconds window);
    // The value of the first header `name` in `message` (without the name), empty when absent.
    static std::string header(const std::string& message, const std::string& name);
    // The SDP body's "m=audio" line.
    static std::string mediaLine(const std::string& message);

private:
    RawSipSocket socket_;
    int cseq_ = 100;
};

// A 16-bit mono WAV file of a sine tone.
void writeToneWav(const std::filesystem::path& file, double frequency, int amplitude, double seconds,
                  unsigned rate = 16000);


// A private PulseAudio server with three null sinks ("speaker", the default sink, "microphone",
// whose monitor is the default source, and "headset"), reached by this process through ALSA's
// pulse PCM as the default device. Its clock paces the conference bridge as a real sound card
// would; the speaker's monitor records what the phone plays. Besides ALSA's default, three hinted
// PCMs: "headset" (both directions: the headset sink and its monitor), "earpiece" (playback
// only, on the headset sink) and "dictaphone" (capture only, the headset's monitor). Set up
// before the engine starts.
class SoundRig {
public:
    SoundRig();
    ~SoundRig();
    std::string server() const { return "unix:" + (dir_.path() / "native").string(); }
    const std::filesystem::path& dir() const { return dir_.path(); }

    // Records what a sink plays (its monitor) from now on, 16 kHz.
    class Recording {
    public:
        explicit Recording(const SoundRig& rig, unsigned channels = 1, const std::string& sink = "speaker");
        // The samples recorded so far (interleaved when stereo).
        std::vector<int16_t> samples() const;
        // True once a recorded sample reaches `level`.
        bool waitForSound(int level = 1000, std::chrono::milliseconds limit = 20s) const;
        // The number of samples in the file right now (per channel when stereo: divide yourself).
        size_t sampleCount() const;
        // True once at least `count` samples are recorded.
        bool waitForSamples(size_t count, std::chrono::milliseconds limit = 30s) const;

    private:
        std::filesystem::path file_;
        std::unique_ptr<ChildProcess> process_;
    };

    // Plays a WAV file into the microphone sink (what the phone captures) until destroyed.
    class Playback {
    public:
        Playback(const SoundRig& rig, const std::filesystem::path& wav, const std::string& sink = "microphone");

    private:
        std::unique_ptr<ChildProcess> process_;
    };

    // Streams the server has open: playback streams ("sink-inputs") or capture ones
    // ("source-outputs"), those of recording and playing helpers included.
    size_t streams(const std::string& kind) const;

private:
    ScratchDir dir_;
    std::unique_ptr<ChildProcess> process_;
};

// An account of `user` on `registrar` as the engine takes it (codecs "PCMU;PCMA").
_sipserveraccount_t sipAccount(const Registrar& registrar, const SipUser& user = kAlice, uint16_t expiry = 0);
