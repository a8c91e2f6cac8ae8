// A started engine with a recording event sink, against a real registrar.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "SipPeers.h"
#include "core/oxText.h"
#include "engine/pjsipEngine.h"

inline constexpr const char16_t* kUserAgent = u"ZAVOLY 1.2";

// What the sink saw, read back in the callback through the engine.
struct EngineEvent {
    bool registration = false;
    int accId = -1;
    int callId = -1;
    pjsip_inv_state state = PJSIP_INV_STATE_NULL;
    int lastStatus = 0;     // the call's last SIP status, or the account's registration status
    pjsip_role_e role = PJSIP_ROLE_UAC;
    int currentCall = -1;   // the engine's currentCall when the event arrived
    std::string thread;     // the pjlib name of the thread it arrived on
};

class RecordingSink final : public _IPjsipEvents {
public:
    explicit RecordingSink(pjsipEngine& engine) : engine_(engine) {}

    int onCallEvent(int accId, int callId) override;
    int onRegistrationEvent(int accId) override;

    // The result for a new incoming call (negative declines it).
    void answerIncomingWith(int result) { incomingResult_ = result; }
    std::vector<EngineEvent> events() const;
    // The events of the latest call with this id.
    std::vector<EngineEvent> callEvents(int callId) const;
    bool waitForCallState(int callId, pjsip_inv_state state, std::chrono::milliseconds limit = 20s) const;
    // The id of the n-th call (0-based) that produced an event, -1 when there is none yet.
    int nthCall(size_t n) const;
    bool waitForCalls(size_t n, std::chrono::milliseconds limit = 20s) const;
    bool waitForRegistration(int status, std::chrono::milliseconds limit = 20s) const;

private:
    void record(const EngineEvent& event);
    pjsipEngine& engine_;
    mutable std::mutex mutex_;
    std::vector<EngineEvent> events_;
    std::atomic<int> incomingResult_{0};
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(engine.subscribe(&sink), 0); }
    void TearDown() override
    {
        engine.stop();
        engine.unsubscribe(&sink);
    }

    _sipserveraccount_t account(const SipUser& user = kAlice, uint16_t expiry = 0) const;
    // Starts the engine as alice and waits for the registrar's 200.
    void startRegistered();
    std::string uri(const std::string& user) const { return registrar.uri(user); }
    pj_status_t call(const std::string& user)
    {
        return engine.makeCall(wideFromNarrow(registrar.uri(user)).c_str());
    }

    SoundRig sound;
    Registrar registrar;
    pjsipEngine engine;
    RecordingSink sink{engine};
};

const char* stateName(pjsip_inv_state state);
