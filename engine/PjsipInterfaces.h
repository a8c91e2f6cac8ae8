// The engine's interfaces: the operations the user interface calls, the event sink it subscribes
// and the client of an audio test. Ids are the SIP stack's (-1 = none); a status is a pj_status_t.
#pragma once

#include <pjmedia-audiodev/audiodev.h>
#include <pjsua-lib/pjsua.h>

#include "core/oxStr.h"

// The one subscriber of the engine's events. Both operations run on the SIP stack's worker thread,
// synchronously, possibly while the stack holds its own (recursive) locks.
class _IPjsipEvents {
public:
    // A new incoming call before the engine answers 180 (a negative result declines it with 603),
    // and after every state change of any call (result ignored).
    virtual int onCallEvent(int accId, int callId) = 0;
    // After every registration state change; accId is always the default account.
    virtual int onRegistrationEvent(int accId) = 0;

protected:
    ~_IPjsipEvents() = default;
};

class _IPjsipEventsSubscribe {
public:
    // 0: stored; 13: null sink; 4317: a sink is already stored.
    virtual int subscribe(_IPjsipEvents* sink) = 0;
    // 0: cleared; 13: not the stored sink.
    virtual int unsubscribe(_IPjsipEvents* sink) = 0;

protected:
    ~_IPjsipEventsSubscribe() = default;
};

// Called for every frame the microphone test captures, on the audio device's thread.
class _IPjsipAudioTestClient {
public:
    virtual int onAudioFrame(pjmedia_aud_stream* stream, pjmedia_frame* frame) = 0;

protected:
    ~_IPjsipAudioTestClient() = default;
};

class _IPjsipEngine : public _IPjsipEventsSubscribe {
public:
    virtual int getDefaultAccount() = 0;
    virtual pj_status_t getAccountInfo(int accId, pjsua_acc_info* out) = 0;
    virtual int getCurrentCall() = 0;
    virtual pj_status_t getCallInfo(int callId, pjsua_call_info* out) = 0;
    virtual pj_status_t makeCall(const char16_t* uri) = 0;
    virtual pj_status_t answerCall() = 0;
    virtual pj_status_t hangupCall(int callId, unsigned statusCode) = 0;  // -1: the current call
    virtual int isIncomingUnanswered(int callId) = 0;                     // -1: the current call
    virtual pj_status_t sendDtmf(const char16_t* digits) = 0;
    virtual pj_status_t refreshRegistration() = 0;
    virtual pj_status_t setCodecPriorities(const char16_t* list, bool enable) = 0;
    virtual pj_status_t disableAllCodecs() = 0;
    virtual pj_status_t enumCodecs(pjsua_codec_info* out, unsigned capacity) = 0;
    virtual int enumAudioDevices(pjmedia_aud_dev_info* out, int capacity) = 0;
    virtual int findAudioDevice(const char16_t* driver, const char16_t* name, unsigned dirFlags) = 0;
    virtual int findAudioDeviceByInfo(const pjmedia_aud_dev_info* info, unsigned dirFlags) = 0;
    virtual int getCaptureDevice() = 0;
    virtual pj_status_t setCaptureDevice(int index) = 0;
    virtual int getPlaybackDevice() = 0;
    virtual pj_status_t setPlaybackDevice(int index) = 0;
    virtual pj_status_t getAudioDeviceName(int index, oxStr& out) = 0;
    virtual pj_status_t getAudioDriverName(int index, oxStr& out) = 0;
    virtual pj_status_t startSpeakerTest(int device, unsigned channels, _IPjsipAudioTestClient* client) = 0;
    virtual pj_status_t stopSpeakerTest() = 0;
    virtual pj_status_t startMicrophoneTest(int device, _IPjsipAudioTestClient* client) = 0;
    virtual pj_status_t stopMicrophoneTest() = 0;

protected:
    ~_IPjsipEngine() = default;
};
