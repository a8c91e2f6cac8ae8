/*
 * Test fixture code: RecordingSink receives engine callbacks, which may come on stack threads,
 * copies the call or registration state into EngineEvent records under a mutex, and lets tests
 * poll that log through waitUntil. groupCalls splits the log into separate calls, because the
 * stack reuses call ids.
 */
#include "EngineFixture.h"

#include <algorithm>

#include "core/oxStr.h"

int RecordingSink::onCallEvent(int accId, int callId)
{
    EngineEvent event;
    event.accId = accId;
    event.callId = callId;
    pjsua_call_info info;
    // If the call info cannot be read, the state fields keep their defaults.
    if (engine_.getCallInfo(callId, &info) == PJ_SUCCESS) {
        event.state = info.state;
        event.lastStatus = info.last_status;
        event.role = info.role;
    }
    event.currentCall = engine_.getCurrentCall();
    record(event);
    // Only an incoming call gets the result the test configured; every other event returns 0.
    return event.state == PJSIP_INV_STATE_INCOMING ? incomingResult_.load() : 0;
}

int RecordingSink::onRegistrationEvent(int accId)
{
    EngineEvent event;
    event.registration = true;
    event.accId = accId;
    pjsua_acc_info info;
    if (engine_.getAccountInfo(accId, &info) == PJ_SUCCESS)
        event.lastStatus = info.status;
    record(event);
    return 0;
}

void RecordingSink::record(const EngineEvent& event)
{
    EngineEvent copy = event;
    // Only threads registered with the stack can be named, so others are logged as
    // "(unregistered)".
    copy.thread = pj_thread_is_registered() ? pj_thread_get_name(pj_thread_this()) : "(unregistered)";
    std::lock_guard<std::mutex> hold(mutex_);
    events_.push_back(copy);
}

std::vector<EngineEvent> RecordingSink::events() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    // Returns a copy so callers can read it without holding the lock.
    return events_;
}

namespace {

// Call events grouped into calls: an id starts a new call at its first event and at the first one
// after its DISCONNECTED (the stack reuses ids).
std::vector<std::vector<EngineEvent>> groupCalls(const std::vector<EngineEvent>& events)
{
    std::vector<std::vector<EngineEvent>> calls;
    for (const EngineEvent& e : events) {
        if (e.registration)
            continue;
        // Searches from the newest call, so a reused id joins its latest call that has not yet
        // disconnected.
        auto open = std::find_if(calls.rbegin(), calls.rend(), [&](const auto& c) {
            return c.front().callId == e.callId && c.back().state != PJSIP_INV_STATE_DISCONNECTED;
        });
        if (open == calls.rend())
            calls.push_back({e});
        else
            open->push_back(e);
    }
    return calls;
}

}  // namespace

std::vector<EngineEvent> RecordingSink::callEvents(int callId) const
{
    const auto calls = groupCalls(events());
    // Returns the most recent call with that id, or an empty list if there is none.
    for (auto c = calls.rbegin(); c != calls.rend(); ++c)
        if (c->front().callId == callId)
            return *c;
    return {};
}

bool RecordingSink::waitForCallState(int callId, pjsip_inv_state state, std::chrono::milliseconds limit) const
{
    return waitUntil(
        [&] {
            for (const EngineEvent& e : callEvents(callId))
                if (e.state == state)
                    return true;
            return false;
        },
        limit);
}

int RecordingSink::nthCall(size_t n) const
{
    const auto calls = groupCalls(events());
    // n counts from 0 in the order the calls started; -1 means fewer calls so far.
    return n < calls.size() ? calls[n].front().callId : -1;
}

bool RecordingSink::waitForCalls(size_t n, std::chrono::milliseconds limit) const
{
    // n counts from 1, so the wait ends once the n-th call has begun.
    return waitUntil([&] { return nthCall(n - 1) != -1; }, limit);
}

bool RecordingSink::waitForRegistration(int status, std::chrono::milliseconds limit) const
{
    return waitUntil(
        [&] {
            for (const EngineEvent& e : events())
                if (e.registration && e.lastStatus == status)
                    return true;
            return false;
        },
        limit);
}

_sipserveraccount_t EngineTest::account(const SipUser& user, uint16_t expiry) const
{
    return sipAccount(registrar, user, expiry);
}

void EngineTest::startRegistered()
{
    ASSERT_EQ(engine.start(kUserAgent, account()), PJ_SUCCESS);
    // Waits for a registration event with status 200 and prints the registrar's log if none
    // arrives.
    ASSERT_TRUE(sink.waitForRegistration(200)) << registrar.log();
}

const char* stateName(pjsip_inv_state state)
{
    return pjsip_inv_state_name(state);
}
