// Calls between the engine (as alice) and pjsua peers through the registrar.
#include <gtest/gtest.h>

#include <algorithm>

#include "EngineFixture.h"

namespace {

// Reduces events to their states, for inOrder.
std::vector<pjsip_inv_state> statesOf(const std::vector<EngineEvent>& events)
{
    std::vector<pjsip_inv_state> states;
    for (const EngineEvent& e : events)
        states.push_back(e.state);
    return states;
}

// Text for failure messages: each event's state, last status, current call and thread.
std::string describe(const std::vector<EngineEvent>& events)
{
    std::string text;
    for (const EngineEvent& e : events)
        text += std::string(stateName(e.state)) + "(" + std::to_string(e.lastStatus) + ", current " +
                std::to_string(e.currentCall) + ", on " + e.thread + ") ";
    return text;
}

// `wanted` appears in `states` in this order, other states allowed between.
bool inOrder(const std::vector<pjsip_inv_state>& states, const std::vector<pjsip_inv_state>& wanted)
{
    // at moves past each match, so each wanted state must occur after the previous one. For
    // example, with states CALLING, EARLY, EARLY, CONFIRMED, wanted EARLY, CONFIRMED gives true,
    // while CONFIRMED, EARLY gives false.
    auto at = states.begin();
    for (pjsip_inv_state w : wanted) {
        at = std::find(at, states.end(), w);
        if (at == states.end())
            return false;
        ++at;
    }
    return true;
}

class CallTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        startRegistered();
    }
    std::unique_ptr<PjsuaPeer> peer(const SipUser& user, int autoAnswer = 0)
    {
        // autoAnswer is the status the peer answers with, as the tests use 180, 183, 200, 486 and
        // 603.
        return registeredPeer(registrar, user, autoAnswer);
    }
    // Places a call to `user` and returns its id once the first event names it.
    int placeCall(const std::string& user)
    {
        // The new call is the one at position `before`. If the wait fails, nthCall(before) gives
        // -1.
        const size_t before = callsSeen();
        EXPECT_EQ(call(user), PJ_SUCCESS);
        EXPECT_TRUE(sink.waitForCalls(before + 1));
        return sink.nthCall(before);
    }
    size_t callsSeen() const
    {
        // Counts calls by probing nthCall until it returns -1.
        size_t n = 0;
        while (sink.nthCall(n) != -1)
            ++n;
        return n;
    }
    // Every event so far arrived on the stack's one worker thread.
    void expectAllOnWorkerThread()
    {
        const std::vector<EngineEvent> events = sink.events();
        // ASSERT, because an empty list would leave events.front() undefined.
        ASSERT_FALSE(events.empty());
        for (const EngineEvent& e : events) {
            EXPECT_EQ(e.thread, events.front().thread);
            // rfind with position 0 is a prefix test: the thread name must start with "pjsua".
            EXPECT_EQ(e.thread.rfind("pjsua", 0), 0u) << e.thread;
        }
    }
};

}  // namespace

// The far end rings (180 without SDP), then answers; the engine hangs up.
TEST_F(CallTest, OutgoingCallPassesEveryStateInOrder)
{
    // Bob rings with 180 and waits to be told to answer.
    auto bob = peer(kBob, 180);
    const int id = placeCall("bob");
    ASSERT_NE(id, -1);
    ASSERT_TRUE(sink.waitForCallState(id, PJSIP_INV_STATE_EARLY)) << describe(sink.callEvents(id));
    // An outgoing call never counts as an unanswered incoming one.
    EXPECT_EQ(engine.isIncomingUnanswered(id), 0);
    bob->type({"a", "200"});
    ASSERT_TRUE(sink.waitForCallState(id, PJSIP_INV_STATE_CONFIRMED)) << describe(sink.callEvents(id));
    EXPECT_EQ(engine.getCurrentCall(), id);
    EXPECT_EQ(engine.answerCall(), PJ_SUCCESS);  // an outgoing call: nothing to do
    // -1 selects the current call.
    EXPECT_EQ(engine.hangupCall(-1, 0), PJ_SUCCESS);
    ASSERT_TRUE(sink.waitForCallState(id, PJSIP_INV_STATE_DISCONNECTED));

    const std::vector<EngineEvent> events = sink.callEvents(id);
    // Other states may appear between these, since inOrder skips over them.
    EXPECT_TRUE(inOrder(statesOf(events), {PJSIP_INV_STATE_CALLING, PJSIP_INV_STATE_EARLY,
                                           PJSIP_INV_STATE_CONFIRMED, PJSIP_INV_STATE_DISCONNECTED}))
        << describe(events);
    EXPECT_EQ(events.front().state, PJSIP_INV_STATE_CALLING);
    EXPECT_EQ(events.front().currentCall, id) << "set by the first state change";
    EXPECT_EQ(events.back().state, PJSIP_INV_STATE_DISCONNECTED);
    EXPECT_EQ(events.back().currentCall, -1) << "cleared before the last event";
    // Every EARLY event of this call carries the 180 that caused it.
    for (const EngineEvent& e : events) {
        if (e.state == PJSIP_INV_STATE_EARLY) {
            EXPECT_EQ(e.lastStatus, 180);
        }
    }
    EXPECT_EQ(engine.getCurrentCall(), -1);
    expectAllOnWorkerThread();
}

// A 183 with SDP: the early media is connected before the answer.
TEST_F(CallTest, OutgoingCallWithEarlyMedia)
{
    // Bob answers 183 with SDP, so media can start before the answer.
    auto bob = peer(kBob, 183);
    const int id = placeCall("bob");
    ASSERT_TRUE(sink.waitForCallState(id, PJSIP_INV_STATE_EARLY)) << describe(sink.callEvents(id));
    pjsua_call_info info;
    // Polled while still EARLY: media must be active before bob sends 200.
    ASSERT_TRUE(waitUntil([&] {
        return engine.getCallInfo(id, &info) == PJ_SUCCESS && info.media_status == PJSUA_CALL_MEDIA_ACTIVE;
    }));
    bob->type({"a", "200"});
    ASSERT_TRUE(sink.waitForCallState(id, PJSIP_INV_STATE_CONFIRMED)) << describe(sink.callEvents(id));
    const std::vector<EngineEvent> events = sink.callEvents(id);
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const EngineEvent& e) {
        return e.state == PJSIP_INV_STATE_EARLY && e.lastStatus == 183;
    })) << describe(events);
}

// INFO both ways during a call: one request per digit from the engine, and the peer's INFO answered.
TEST_F(CallTest, InfoRequestsDuringACall)
{
    auto bob = peer(kBob, 200);
    const int id = placeCall("bob");
    ASSERT_TRUE(sink.waitForCallState(id, PJSIP_INV_STATE_CONFIRMED));

    // Two digits, so bob must log two INFO requests.
    EXPECT_EQ(engine.sendDtmf(u"1#"), PJ_SUCCESS);
    EXPECT_TRUE(bob->waitForLog("Request msg INFO", 2)) << bob->log();
    const std::string log = bob->log();
    const size_t first = log.find("Signal=1\r\nDuration=160");
    EXPECT_NE(first, std::string::npos) << log;
    // The search for '#' starts at the '1' request, so the digits have to arrive in the order
    // sent.
    EXPECT_NE(log.find("Signal=#\r\nDuration=160", first), std::string::npos) << log;
    EXPECT_NE(log.find("Content-Type: application/dtmf-relay"), std::string::npos) << log;

    // Bob sends digit 5 by INFO. His success message shows that the engine answered the request.
    bob->type({"*", "5"});
    EXPECT_TRUE(bob->waitForLog("DTMF sent successfully with INFO")) << bob->log();
}

class RefusedCall : public CallTest, public ::testing::WithParamInterface<int> {};

// The parameter is the status bob refuses the call with.
TEST_P(RefusedCall, EndsWithTheFarEndsStatus)
{
    auto bob = peer(kBob, GetParam());
    const int id = placeCall("bob");
    ASSERT_TRUE(sink.waitForCallState(id, PJSIP_INV_STATE_DISCONNECTED)) << describe(sink.callEvents(id));
    EXPECT_EQ(sink.callEvents(id).back().lastStatus, GetParam()) << describe(sink.callEvents(id));
    EXPECT_EQ(engine.getCurrentCall(), -1);
}

// Busy and decline.
INSTANTIATE_TEST_SUITE_P(Codes, RefusedCall, ::testing::Values(486, 603));

// "moved" is answered 302 by the proxy with bob as the new target.
TEST_F(CallTest, RedirectIsFollowedWithoutAsking)
{
    auto bob = peer(kBob, 200);
    const int id = placeCall("moved");
    // The registrar's log is added on failure, since the redirect happens there.
    ASSERT_TRUE(sink.waitForCallState(id, PJSIP_INV_STATE_CONFIRMED)) << describe(sink.callEvents(id)) << registrar.log();
    EXPECT_TRUE(registrar.waitForLog("INVITE from=alice to=moved"));
    EXPECT_TRUE(registrar.waitForLog("INVITE from=alice to=bob"));
    pjsua_call_info info;
    ASSERT_EQ(engine.getCallInfo(id, &info), PJ_SUCCESS);
    // remote_contact is a pj_str_t with a length, not a terminated string, so it is built from ptr
    // and slen.
    EXPECT_NE(std::string(info.remote_contact.ptr, info.remote_contact.slen).find("bob"), std::string::npos);
    EXPECT_EQ(engine.hangupCall(id, 0), PJ_SUCCESS);
    EXPECT_TRUE(sink.waitForCallState(id, PJSIP_INV_STATE_DISCONNECTED));
}

TEST_F(CallTest, IncomingCallRingsUntilAnswered)
{
    auto carol = peer(kCarol);
    carol->call(uri("alice"));
    ASSERT_TRUE(sink.waitForCalls(1));
    const int id = sink.nthCall(0);
    ASSERT_TRUE(sink.waitForCallState(id, PJSIP_INV_STATE_EARLY)) << describe(sink.callEvents(id));

    const EngineEvent first = sink.callEvents(id).front();
    EXPECT_EQ(first.state, PJSIP_INV_STATE_INCOMING);
    // The sink sees the INCOMING state before the engine has sent 180.
    EXPECT_LT(first.lastStatus, 180) << "the sink runs before the engine answers 180";
    EXPECT_EQ(first.role, PJSIP_ROLE_UAS);
    EXPECT_EQ(first.accId, engine.getDefaultAccount());
    EXPECT_EQ(first.currentCall, id);
    ASSERT_TRUE(carol->waitForLog("180 Ringing")) << carol->log();
    // -1 asks about the current call.
    EXPECT_EQ(engine.isIncomingUnanswered(-1), 1);
    EXPECT_EQ(engine.isIncomingUnanswered(id), 1);

    EXPECT_EQ(engine.answerCall(), PJ_SUCCESS);
    ASSERT_TRUE(sink.waitForCallState(id, PJSIP_INV_STATE_CONFIRMED)) << describe(sink.callEvents(id));
    EXPECT_TRUE(carol->waitForLog("CONFIRMED")) << carol->log();
    EXPECT_EQ(engine.isIncomingUnanswered(-1), 0);
    EXPECT_EQ(engine.answerCall(), PJ_SUCCESS);  // no longer ringing: nothing happens

    // Bob's console command "h" hangs up from the far end.
    carol->type({"h"});
    ASSERT_TRUE(sink.waitForCallState(id, PJSIP_INV_STATE_DISCONNECTED));
    EXPECT_EQ(engine.getCurrentCall(), -1);
    expectAllOnWorkerThread();
}

TEST_F(CallTest, SinkDeclinesIncomingCall)
{
    // The sink declines, so the engine sends 603 and never sends 180.
    sink.answerIncomingWith(-1);
    auto carol = peer(kCarol);
    carol->call(uri("alice"));
    ASSERT_TRUE(sink.waitForCalls(1));
    const int id = sink.nthCall(0);
    ASSERT_TRUE(sink.waitForCallState(id, PJSIP_INV_STATE_DISCONNECTED)) << describe(sink.callEvents(id));
    EXPECT_EQ(sink.callEvents(id).back().lastStatus, 603);
    EXPECT_TRUE(carol->waitForLog("603")) << carol->log();
    EXPECT_EQ(carol->count("180 Ringing"), 0u) << carol->log();
    EXPECT_EQ(engine.getCurrentCall(), -1);
}

TEST_F(CallTest, IncomingCallRingsWithoutASink)
{
    // Without a sink, the engine still sends 180 and makes the call current on its own.
    ASSERT_EQ(engine.unsubscribe(&sink), 0);
    auto carol = peer(kCarol);
    carol->call(uri("alice"));
    ASSERT_TRUE(carol->waitForLog("180 Ringing")) << carol->log();
    EXPECT_TRUE(waitUntil([&] { return engine.getCurrentCall() != -1; }));
    EXPECT_EQ(engine.isIncomingUnanswered(-1), 1);
    // Rejects the current call, which is still ringing, with 603.
    EXPECT_EQ(engine.hangupCall(-1, 603), PJ_SUCCESS);
    EXPECT_TRUE(carol->waitForLog("603")) << carol->log();
    EXPECT_TRUE(waitUntil([&] { return engine.getCurrentCall() == -1; }));
    // Only the registration event from before the unsubscribe was recorded.
    EXPECT_TRUE(sink.events().size() == 1 && sink.events().front().registration);
}

// The ring tone goes to the sound device, clocked by the sound server: the speaker records it.
TEST_F(CallTest, IncomingCallIsHeardOnTheSpeaker)
{
    SoundRig::Recording speaker(sound);
    auto carol = peer(kCarol);
    // Checked before the call, so any sound heard later comes from the ring.
    EXPECT_FALSE(speaker.waitForSound(1000, 500ms)) << "silence before the call";
    carol->call(uri("alice"));
    ASSERT_TRUE(sink.waitForCalls(1));
    EXPECT_TRUE(speaker.waitForSound()) << speaker.samples().size() << " samples, all quiet";
}

TEST_F(CallTest, SecondIncomingCallLeavesTheFirstCurrent)
{
    auto carol = peer(kCarol);
    auto bob = peer(kBob);
    carol->call(uri("alice"));
    ASSERT_TRUE(sink.waitForCalls(1));
    const int first = sink.nthCall(0);
    ASSERT_TRUE(sink.waitForCallState(first, PJSIP_INV_STATE_EARLY));
    ASSERT_EQ(engine.answerCall(), PJ_SUCCESS);
    ASSERT_TRUE(sink.waitForCallState(first, PJSIP_INV_STATE_CONFIRMED));

    bob->call(uri("alice"));
    ASSERT_TRUE(sink.waitForCalls(2));
    const int second = sink.nthCall(1);
    ASSERT_TRUE(sink.waitForCallState(second, PJSIP_INV_STATE_EARLY)) << describe(sink.callEvents(second));
    EXPECT_TRUE(bob->waitForLog("180 Ringing")) << bob->log();
    // A second call that rings doesn't take over as current.
    EXPECT_EQ(engine.getCurrentCall(), first);
    for (const EngineEvent& e : sink.callEvents(second))
        EXPECT_EQ(e.currentCall, first);
    EXPECT_EQ(engine.isIncomingUnanswered(second), 1);
    // -1 refers to the current call, which is the answered first one.
    EXPECT_EQ(engine.isIncomingUnanswered(-1), 0);

    // Refusing the second one (as the phone does with 486) keeps the first current.
    EXPECT_EQ(engine.hangupCall(second, 486), PJ_SUCCESS);
    ASSERT_TRUE(sink.waitForCallState(second, PJSIP_INV_STATE_DISCONNECTED));
    EXPECT_TRUE(bob->waitForLog("486")) << bob->log();
    EXPECT_EQ(engine.getCurrentCall(), first);
}

// Call ids are handed out round-robin. Calls 0 and 1 end, short calls run until the ids wrap
// around to 0, and that one stays: calls 2 and 0 are active, 2 is current.
TEST_F(CallTest, CurrentCallWrapsAroundToTheNextActiveCall)
{
    auto bob = peer(kBob, 200);
    auto confirmed = [&](int id) { return sink.waitForCallState(id, PJSIP_INV_STATE_CONFIRMED); };
    auto end = [&](int id) {
        EXPECT_EQ(engine.hangupCall(id, 0), PJ_SUCCESS);
        return sink.waitForCallState(id, PJSIP_INV_STATE_DISCONNECTED);
    };

    // Three confirmed calls, expected to get ids 0, 1 and 2.
    int ids[3];
    for (int& id : ids) {
        id = placeCall("bob");
        ASSERT_TRUE(confirmed(id));
    }
    ASSERT_EQ(ids[0], 0);
    ASSERT_EQ(ids[2], 2);
    // Calls placed later don't become current while an earlier one is still active.
    ASSERT_EQ(engine.getCurrentCall(), 0);
    ASSERT_TRUE(end(ids[0]));
    // Ending the current call moves it to the next active id.
    EXPECT_EQ(engine.getCurrentCall(), 1);
    ASSERT_TRUE(end(ids[1]));
    EXPECT_EQ(engine.getCurrentCall(), 2);

    int wrapped = -1;
    // Each call that doesn't get id 0 is ended at once. For example, with a maximum of 4 calls,
    // call 3 is placed and ended, and the next call gets id 0. The bound stops the loop if ids
    // never wrap.
    for (unsigned n = 0; n < pjsua_call_get_max_count() && wrapped != 0; ++n) {
        wrapped = placeCall("bob");
        ASSERT_TRUE(confirmed(wrapped));
        if (wrapped != 0) {
            ASSERT_TRUE(end(wrapped));
            EXPECT_EQ(engine.getCurrentCall(), 2) << "a call that is not current ends";
        }
    }
    ASSERT_EQ(wrapped, 0);
    // The new call 0 doesn't become current, although its id is lower than 2.
    ASSERT_EQ(engine.getCurrentCall(), 2);

    ASSERT_TRUE(end(2));
    // Ending 2 finds no active id above it and wraps around to 0.
    EXPECT_EQ(engine.getCurrentCall(), 0);
    EXPECT_EQ(sink.callEvents(2).back().currentCall, 0) << "the sink sees the moved currentCall";
    ASSERT_TRUE(end(0));
    // With no active call left, the current call is -1.
    EXPECT_EQ(engine.getCurrentCall(), -1);
}
