// pjsipEngine: the program's only way into the SIP and media stack. It owns the stack's life
// (start, stop), offers the operations of _IPjsipEngine and turns the stack's callbacks into the
// events of one _IPjsipEvents subscriber.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/oxLock.h"
#include "core/records.h"
#include "engine/PjsipInterfaces.h"

class pjsipEngine : public _IPjsipEngine {
public:
    static constexpr int kMaxCallRecords = 32;   // the stack's call-id range
    static constexpr int kAccountConfigs = 8;
    static constexpr unsigned kSipPort = 5060;
    static constexpr unsigned kFirstRtpPort = 4000;
    static constexpr unsigned kAutoAnswerCode = 180;  // the provisional answer to every incoming call
    // The stack's log levels: what reaches the console by default (warnings and errors), and
    // everything, SIP messages included, for a diagnosis log.
    static constexpr int kQuietLogLevel = 2;
    static constexpr int kFullLogLevel = 5;

    // Sets theEngine; a second engine while one exists is a programming error.
    pjsipEngine();
    pjsipEngine(const pjsipEngine&) = delete;
    pjsipEngine& operator=(const pjsipEngine&) = delete;

    // _IPjsipEventsSubscribe
    int subscribe(_IPjsipEvents* sink) override;
    int unsubscribe(_IPjsipEvents* sink) override;
    // _IPjsipEngine
    int getDefaultAccount() override;
    pj_status_t getAccountInfo(int accId, pjsua_acc_info* out) override;
    int getCurrentCall() override;
    pj_status_t getCallInfo(int callId, pjsua_call_info* out) override;
    pj_status_t makeCall(const char16_t* uri) override;
    pj_status_t answerCall() override;
    pj_status_t hangupCall(int callId, unsigned statusCode) override;
    int isIncomingUnanswered(int callId) override;
    pj_status_t sendDtmf(const char16_t* digits) override;
    pj_status_t refreshRegistration() override;
    pj_status_t setCodecPriorities(const char16_t* list, bool enable) override;
    pj_status_t disableAllCodecs() override;
    pj_status_t enumCodecs(pjsua_codec_info* out, unsigned capacity) override;
    int enumAudioDevices(pjmedia_aud_dev_info* out, int capacity) override;
    int findAudioDevice(const char16_t* driver, const char16_t* name, unsigned dirFlags) override;
    int findAudioDeviceByInfo(const pjmedia_aud_dev_info* info, unsigned dirFlags) override;
    int getCaptureDevice() override;
    pj_status_t setCaptureDevice(int index) override;
    int getPlaybackDevice() override;
    pj_status_t setPlaybackDevice(int index) override;
    pj_status_t getAudioDeviceName(int index, oxStr& out) override;
    pj_status_t getAudioDriverName(int index, oxStr& out) override;
    pj_status_t startSpeakerTest(int device, unsigned channels, _IPjsipAudioTestClient* client) override;
    pj_status_t stopSpeakerTest() override;
    pj_status_t startMicrophoneTest(int device, _IPjsipAudioTestClient* client) override;
    pj_status_t stopMicrophoneTest() override;

    // Clears theEngine and stops the stack.
    virtual ~pjsipEngine();

    // Creates the stack, opens UDP and TCP on 5060, adds the account as the default one (which
    // starts its registration) and the RTP sockets. 0 when all of it worked; otherwise the first
    // failing status (the caller runs stop either way).
    pj_status_t start(const char16_t* userAgent, const _sipserveraccount_t& account);
    // Tears the stack down; safe on a stopped or half-started engine. The status of pjsua_destroy.
    pj_status_t stop();
    // Hands the engine, started on another thread, to the calling one, which then runs every
    // later operation and the stop: the stack learns the thread, and the events that this
    // thread's operations cause are held back as they are for the starting thread.
    void adoptCallingThread();

    // Diagnosis: every SIP message and the stack's log up to `level` go to `file` (created mode
    // 0600 when missing; appended to), from the next start on, or at once while the stack runs.
    // An empty name goes back to the default: warnings and errors only, on the console. The
    // status says whether the file could be opened.
    pj_status_t setSipLog(const std::u16string& file, int level = kFullLogLevel);

    // Stack callbacks, forwarded by the plain functions the stack calls (worker thread).
    void onIncomingCall(pjsua_acc_id accId, pjsua_call_id callId, pjsip_rx_data* request);
    void onCallState(pjsua_call_id callId, pjsip_event* event);
    void onCallMediaState(pjsua_call_id callId);
    void onCallTsxState(pjsua_call_id callId, pjsip_transaction* tsx, pjsip_event* event);
    void onRegState(pjsua_acc_id accId);
    pjsip_redirect_op onCallRedirected(pjsua_call_id callId, const pjsip_uri* target, const pjsip_event* event);
    pj_bool_t onUnhandledRequest(pjsip_rx_data* request);
    // Delivers the events that arose on the user interface thread (worker thread, from a timer).
    void deliverDeferredEvents();

private:
    struct CallRecord {
        bool ringbackOn;
        bool ringOn;
    };
    // Whether a tone's slot is connected to the sound device, and whether a thread is bringing
    // that connection in line with the tone's count (the conference calls run without the lock).
    struct ToneLink {
        bool connected;
        bool applying;
    };
    // Everything the stack is configured with, plus the per-call bookkeeping. Zero-filled by the
    // constructor and by stop, rebuilt by start.
    struct StackConfig {
        pjsua_config uaConfig;
        pjsua_logging_config logConfig;
        pjsua_media_config mediaConfig;
        bool noTcp, noUdp;
        pjsua_transport_config sipTransportConfig;
        pjsua_transport_config rtpTransportConfig;
        pjsip_redirect_op redirectOp;
        unsigned accountCount;
        pjsua_acc_config accountConfigs[kAccountConfigs];
        CallRecord callRecords[kMaxCallRecords];
        pj_pool_t* pool;
        unsigned captureLatency, playbackLatency;
        unsigned autoAnswerCode;
        int ringbackSlot, ringbackCount;
        pjmedia_port* ringbackPort;
        int ringSlot, ringCount;
        pjmedia_port* ringPort;
        ToneLink ringbackLink, ringLink;
    };
    // The running audio test; all zero when none runs.
    struct TestState {
        pj_pool_t* pool;
        pj_thread_t* thread;
        pj_event_t* stopEvent;
        int device;
        unsigned channels;
        _IPjsipAudioTestClient* client;
        pjmedia_aud_stream* stream;
        pj_event_t* openedEvent;   // set by the test's thread once it knows whether the device opened
        pj_status_t openStatus;
    };

    pj_status_t fillAccountConfig(const _sipserveraccount_t& account);
    static void applyLogSettings(pjsua_logging_config& log, pj_pool_t* pool, const std::u16string& file, int level);
    pj_status_t openTransport(pjsip_transport_type_e type, pjsua_acc_id defaultAccount);
    void moveCurrentCallFrom(int callId);
    bool isRingingOutgoing(const pjsua_call_info& info, const pjsip_event* event) const;
    // Calls the sink, when one is subscribed, with `deliveries_` counting the call so that
    // unsubscribe can wait for it. `none` when there is no sink.
    template <typename Call>
    int withSink(int none, Call call);
    // The INVITE of each incoming call, kept until the call ends, so that a call whose answer could
    // not be sent still gets a final error response.
    void keepIncomingInvite(int callId, pjsip_rx_data* request);
    void releaseIncomingInvite(int callId, const pjsip_event* event);

    // Events for the sink. The stack runs some callbacks synchronously inside an operation (CALLING
    // inside makeCall, CONNECTING inside answerCall ...); their events are queued and delivered on
    // the worker thread, in order with the events that arise there.
    // A queued call event keeps the call's information as it was, since the call may be gone by
    // the time the event is delivered; getCallInfo answers with it during the delivery.
    struct Event {
        bool registration;
        int accId;
        int callId;
        std::shared_ptr<const pjsua_call_info> info;
    };
    void raise(const Event& event);
    void deliver(const Event& event);

    // Audio tests (pjsipAudio.cpp): the running check and the start shared by both kinds, their
    // threads and the microphone's capture callback.
    pj_status_t startTest(const char* poolName, const char* threadName, int device, unsigned channels, _IPjsipAudioTestClient* client,
                          pj_thread_proc* thread);
    pj_status_t endTest();
    static int speakerTestThread(void* state);
    static int micTestThread(void* state);
    static void reportOpened(TestState* test, pj_status_t status);
    static pj_status_t captureCallback(void* state, pjmedia_frame* frame);

    // Tones (pjsipMedia.cpp).
    pj_status_t createTones();
    void destroyTones();
    void startRing(int callId);
    void startRingback(int callId);
    void stopTones(int callId);
    void startTone(bool ring, int callId);
    // Connects or disconnects a tone until its link matches its count (ring: true, ringback: false).
    void syncTone(bool ring);

    // The sink and the deliveries under way to it; unsubscribe waits on sinkIdle_ for them.
    std::mutex sinkLock_;
    std::condition_variable sinkIdle_;
    _IPjsipEvents* sink_ = nullptr;
    int deliveries_ = 0;
    // Guards the call records, the tone counts and their links, touched by callbacks on the
    // worker thread and on the user interface thread (inside operations such as hangupCall).
    std::mutex toneLock_;
    std::u16string sipLogFile_;
    int sipLogLevel_ = kFullLogLevel;
    std::string userAgent_;  // what start was given, narrow
    std::thread::id operationsThread_;  // the thread that started the engine
    std::atomic<bool> stopping_{false};
    // The SIP worker: it waits for the network and the stack's timers, at most kWorkerWaitMs at
    // a time (what a timer set from another thread may be late by).
    static constexpr unsigned kWorkerWaitMs = 100;
    static int workerMain(void* engine);
    pj_thread_t* worker_ = nullptr;
    std::atomic<bool> workerQuit_{false};
    // Lists the sound devices once the stack has started, so that neither the start nor the
    // window waits for the sound server; the first use of a device waits for the list instead.
    static int listDevicesMain(void*);
    pj_thread_t* deviceLister_ = nullptr;
    std::mutex deferredLock_;
    std::mutex incomingLock_;
    pjsip_rx_data* incomingInvites_[kMaxCallRecords] = {};
    std::deque<Event> deferred_;
    StackConfig config_;
    // Written by the callbacks on the worker thread, read by the operations on the user interface
    // thread; a value one event old is acceptable to every reader.
    std::atomic<int> currentCall_{PJSUA_INVALID_ID};
    TestState test_;
    oxLock testLock_;
};

// The one engine of the process; null while none exists. Written on the user interface thread,
// read by the stack's callbacks on any thread.
extern std::atomic<pjsipEngine*> theEngine;

// The plain functions installed as the stack's callbacks; each forwards to theEngine.
namespace pjsipCallbacks {
void install(pjsua_callback& cb);
// Asks the worker thread to run theEngine->deliverDeferredEvents().
pj_status_t scheduleDeferredEvents();
pjsip_module* defaultHandlerModule();
// Refuses the methods the phone does not serve (SUBSCRIBE, MESSAGE) before the stack accepts them.
pjsip_module* unservedHandlerModule();
}  // namespace pjsipCallbacks
