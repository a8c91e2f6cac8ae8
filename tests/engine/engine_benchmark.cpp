// How long the engine takes, against kamailio and a pjsua peer on loopback, from start to the
// registrar's 200 and from makeCall to a confirmed call. Run by hand, never by ctest:
//   build/tests/engine/engine_benchmark [rounds]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "SipPeers.h"
#include "core/oxText.h"
#include "engine/pjsipEngine.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wakes the measuring thread on the events it waits for, without polling.
class TimingSink final : public _IPjsipEvents {
public:
    explicit TimingSink(pjsipEngine& engine) : engine_(engine) {}
    int onCallEvent(int, int callId) override
    {
        pjsua_call_info info;
        // A failed lookup drops the event; otherwise the call's current state is folded into the
        // sticky flags, so any call event after CONFIRMED or DISCONNECTED keeps them set.
        if (engine_.getCallInfo(callId, &info) == PJ_SUCCESS)
            mark(info.state == PJSIP_INV_STATE_CONFIRMED, info.state == PJSIP_INV_STATE_DISCONNECTED);
        return 0;
    }
    int onRegistrationEvent(int accId) override
    {
        pjsua_acc_info info;
        // Only a 200 status counts as registered; any other registration outcome leaves the flag
        // false, so waitRegistered runs out its 20 s and the round fails.
        if (engine_.getAccountInfo(accId, &info) == PJ_SUCCESS && info.status == 200) {
            std::lock_guard<std::mutex> hold(mutex_);
            registered_ = true;
            changed_.notify_all();
        }
        return 0;
    }
    void reset()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Cleared before each round, so events left over from the previous round cannot satisfy
        // this round's waits.
        registered_ = confirmed_ = disconnected_ = false;
    }
    bool waitRegistered() { return wait(registered_); }
    bool waitConfirmed() { return wait(confirmed_); }
    bool waitDisconnected() { return wait(disconnected_); }

private:
    void mark(bool confirmed, bool disconnected)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // OR-ing keeps a flag true until reset, even when a later event reports a different state.
        confirmed_ = confirmed_ || confirmed;
        disconnected_ = disconnected_ || disconnected;
        changed_.notify_all();
    }
    bool wait(bool& flag)
    {
        std::unique_lock<std::mutex> hold(mutex_);
        // The predicate is checked under the mutex before sleeping, so a notify that came before
        // the wait is not lost; false means 20 s passed without the flag.
        return changed_.wait_for(hold, std::chrono::seconds(20), [&] { return flag; });
    }
    pjsipEngine& engine_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool registered_ = false, confirmed_ = false, disconnected_ = false;
};

// The vector is taken by value and sorted in place, so the caller's copy stays in round order. For
// an even count the median is the upper middle: with 10 rounds it is index 5.
void report(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-28s rounds %zu  min %7.1f ms  median %7.1f ms  max %7.1f ms\n", what, ms.size(), ms.front(),
                ms[ms.size() / 2], ms.back());
}

double since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    // A missing argument gives 10 rounds; atoi turns a non-number into 0 and std::max raises it to
    // 1, so the vectors are never empty in report.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    SoundRig sound;
    Registrar registrar;
    PjsuaPeer::Options options;
    options.autoAnswer = 200;
    PjsuaPeer bob(registrar, options);
    if (!bob.waitRegistered()) {
        std::fprintf(stderr, "the peer did not register\n");
        return 1;
    }

    _sipserveraccount_t alice = sipAccount(registrar);
    const std::u16string bobUri = wideFromNarrow(registrar.uri("bob"));

    pjsipEngine engine;
    TimingSink sink(engine);
    // Subscribed before the first start, so the first registration event reaches the sink.
    engine.subscribe(&sink);
    std::vector<double> registering, calling;
    for (int round = 0; round < rounds; ++round) {
        sink.reset();
        Clock::time_point start = Clock::now();
        if (engine.start(u"ZAVOLY 1.2", alice) != PJ_SUCCESS || !sink.waitRegistered()) {
            std::fprintf(stderr, "round %d: no registration\n", round);
            return 1;
        }
        registering.push_back(since(start));

        start = Clock::now();
        if (engine.makeCall(bobUri.c_str()) != PJ_SUCCESS || !sink.waitConfirmed()) {
            std::fprintf(stderr, "round %d: no call\n", round);
            return 1;
        }
        calling.push_back(since(start));
        // Waiting for the disconnect before stop means the next round's start and makeCall begin
        // with no call up. The wait's result is not checked, so a missing DISCONNECTED only costs
        // the 20 s timeout.
        engine.hangupCall(-1, 0);
        sink.waitDisconnected();
        // The engine is stopped and started each round, so every registration time includes a full
        // start.
        engine.stop();
    }
    engine.unsubscribe(&sink);
    report("start to registered", registering);
    report("makeCall to CONFIRMED", calling);
    return 0;
}
