#include "engine/pjsipEngine.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/oxText.h"

std::atomic<pjsipEngine*> theEngine{nullptr};

namespace {

constexpr const char* kSender = "pjsipEngine";

// A fixed record field as narrow text, bounded by the field even when its terminator is missing.
template <size_t N>
std::string narrowField(const char16_t (&field)[N])
{
    return narrowFromWide(fieldView(field));
}

std::string narrow(const char16_t* text)
{
    return narrowFromWide(wideView(text));
}

bool stackUsable()
{
    pjsua_state state = pjsua_get_state();
    return state >= PJSUA_STATE_INIT && state < PJSUA_STATE_CLOSING;
}

// The stack asserts on ids out of its range; the engine answers them with an error instead.
bool validCallId(int callId)
{
    return stackUsable() && callId >= 0 && callId < static_cast<int>(pjsua_call_get_max_count());
}

bool validAccountId(int accId)
{
    return stackUsable() && accId >= 0 && accId < static_cast<int>(PJSUA_MAX_ACC);
}

// A copy of a call's information whose texts point into the copy's own buffer.
void copyCallInfo(pjsua_call_info& to, const pjsua_call_info& from)
{
    std::memcpy(&to, &from, sizeof to);
    const char* begin = reinterpret_cast<const char*>(&from.buf_);
    const char* end = begin + sizeof from.buf_;
    for (pj_str_t pjsua_call_info::*text :
         {&pjsua_call_info::local_info, &pjsua_call_info::local_contact, &pjsua_call_info::remote_info,
          &pjsua_call_info::remote_contact, &pjsua_call_info::call_id, &pjsua_call_info::state_text,
          &pjsua_call_info::last_status_text}) {
        const char* at = (from.*text).ptr;
        if (at >= begin && at < end)
            (to.*text).ptr = reinterpret_cast<char*>(&to.buf_) + (at - begin);
    }
}

// The queued event being delivered on this thread, if any.
thread_local const void* deliveringEvent = nullptr;
// Deliveries to the sink under way on this thread (the sink may unsubscribe from inside one).
thread_local int deliveriesHere = 0;

}  // namespace

pjsipEngine::pjsipEngine()
{
    std::memset(&config_, 0, sizeof config_);
    std::memset(&test_, 0, sizeof test_);
    pjsipEngine* none = nullptr;
    if (!theEngine.compare_exchange_strong(none, this))
        oxFatal("pjsipEngine: a second engine");
}

pjsipEngine::~pjsipEngine()
{
    theEngine.store(nullptr);
    stop();
    currentCall_ = PJSUA_INVALID_ID;
}

// --- subscription -------------------------------------------------------------------------------

int pjsipEngine::subscribe(_IPjsipEvents* sink)
{
    if (!sink)
        return 13;
    std::lock_guard<std::mutex> hold(sinkLock_);
    if (sink_)
        return 4317;
    sink_ = sink;
    return 0;
}

// Returns only when no event is being delivered to the sink any more (but for one this thread is
// delivering itself): its owner may destroy it next.
int pjsipEngine::unsubscribe(_IPjsipEvents* sink)
{
    std::unique_lock<std::mutex> hold(sinkLock_);
    if (!sink || sink_ != sink)
        return 13;
    sink_ = nullptr;
    sinkIdle_.wait(hold, [this] { return deliveries_ <= deliveriesHere; });
    return 0;
}

template <typename Call>
int pjsipEngine::withSink(int none, Call call)
{
    _IPjsipEvents* sink = nullptr;
    {
        std::lock_guard<std::mutex> hold(sinkLock_);
        if (!sink_)
            return none;
        sink = sink_;
        ++deliveries_;
    }
    ++deliveriesHere;
    const int result = call(*sink);
    --deliveriesHere;
    {
        std::lock_guard<std::mutex> hold(sinkLock_);
        --deliveries_;
    }
    sinkIdle_.notify_all();
    return result;
}

// --- start and stop -----------------------------------------------------------------------------

pj_status_t pjsipEngine::start(const char16_t* userAgent, const _sipserveraccount_t& account)
{
    if (pjsua_get_state() != PJSUA_STATE_NULL)
        oxFatal("pjsipEngine: start while the stack exists");
    pj_status_t status = pjsua_create();
    if (status != PJ_SUCCESS)
        return status;
    operationsThread_ = std::this_thread::get_id();
    stopping_ = false;

    config_.pool = pjsua_pool_create("pjsua-app", 1000, 1000);
    if (!config_.pool) {
        stop();
        return PJ_ENOMEM;
    }
    pjsua_config_default(&config_.uaConfig);
    // The stack's own worker wakes every 10 ms whatever happens; ours sleeps until there is work.
    config_.uaConfig.thread_cnt = 0;
    pjsua_logging_config_default(&config_.logConfig);
    applyLogSettings(config_.logConfig, config_.pool, sipLogFile_, sipLogLevel_);
    pjsua_media_config_default(&config_.mediaConfig);
    pjsua_transport_config_default(&config_.sipTransportConfig);
    config_.sipTransportConfig.port = kSipPort;
    pjsua_transport_config_default(&config_.rtpTransportConfig);
    config_.rtpTransportConfig.port = kFirstRtpPort;
    config_.redirectOp = PJSIP_REDIRECT_ACCEPT;
    for (pjsua_acc_config& acc : config_.accountConfigs)
        pjsua_acc_config_default(&acc);
    config_.ringbackSlot = PJSUA_INVALID_ID;
    config_.ringSlot = PJSUA_INVALID_ID;
    config_.captureLatency = 100;
    config_.playbackLatency = 140;

    userAgent_ = narrow(userAgent);
    pj_strdup2_with_null(config_.pool, &config_.uaConfig.user_agent, userAgent_.c_str());

    // An unusable registrar or expiry returns at once; the caller's stop cleans up.
    status = fillAccountConfig(account);
    if (status != PJ_SUCCESS)
        return status;

    config_.noUdp = false;
    config_.noTcp = false;
    pjsipCallbacks::install(config_.uaConfig.cb);
    if (config_.captureLatency > 0)
        config_.mediaConfig.snd_rec_latency = config_.captureLatency;
    if (config_.playbackLatency != 0)
        config_.mediaConfig.snd_play_latency = config_.playbackLatency;
    config_.autoAnswerCode = kAutoAnswerCode;

    auto fail = [this](pj_status_t failed) {
        stop();
        return failed;
    };
    if ((status = pjsua_init(&config_.uaConfig, &config_.logConfig, &config_.mediaConfig)) != PJ_SUCCESS)
        return fail(status);
    workerQuit_ = false;
    if ((status = pj_thread_create(config_.pool, "pjsua_worker", &workerMain, this, 0, 0, &worker_)) != PJ_SUCCESS)
        return fail(status);
    for (pjsip_module* module : {pjsipCallbacks::defaultHandlerModule(), pjsipCallbacks::unservedHandlerModule()}) {
        if ((status = pjsip_endpt_register_module(pjsua_get_pjsip_endpt(), module)) != PJ_SUCCESS)
            return fail(status);
    }
    if ((status = createTones()) != PJ_SUCCESS)
        return fail(status);

    // The local accounts of the transports come first, each as default, so that the SIP account
    // added last ends up the default account.
    pjsua_acc_id noted = pjsua_acc_get_default();
    if (!config_.noUdp && (status = openTransport(PJSIP_TRANSPORT_UDP, noted)) != PJ_SUCCESS)
        return fail(status);
    if (!config_.noTcp && (status = openTransport(PJSIP_TRANSPORT_TCP, noted)) != PJ_SUCCESS)
        return fail(status);
    for (unsigned i = 0; i < config_.accountCount; ++i) {
        if ((status = pjsua_acc_add(&config_.accountConfigs[i], PJ_TRUE, nullptr)) != PJ_SUCCESS)
            return fail(status);
        pjsua_acc_set_online_status(noted, PJ_TRUE);
    }

    disableAllCodecs();
    const std::u16string codecs(fieldView(account.codec_list));
    setCodecPriorities(codecs.c_str(), true);

    // This version of the stack opens each call's RTP/RTCP sockets itself, from the account's
    // RTP configuration (set from rtpTransportConfig above); it arms its sound-device idle timer
    // and its presence timers here.
    if ((status = pjsua_start()) != PJ_SUCCESS)
        return fail(status);
    if (pj_thread_create(config_.pool, "aud_list", &listDevicesMain, nullptr, 0, 0, &deviceLister_) != PJ_SUCCESS)
        deviceLister_ = nullptr;  // then the first use lists them
    return PJ_SUCCESS;
}

int pjsipEngine::listDevicesMain(void*)
{
    pjmedia_aud_dev_count();
    return 0;
}

pj_status_t pjsipEngine::setSipLog(const std::u16string& file, int level)
{
    if (!file.empty()) {
        // Created private before the stack opens it (the stack would make it readable to all).
        const std::string name = utf8FromWide(file);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return PJ_RETURN_OS_ERROR(errno);
        struct stat st {};
        const bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, 0600) == 0;
        const int error = errno;
        ::close(fd);
        if (!usable)
            return PJ_RETURN_OS_ERROR(error ? error : EINVAL);
    }
    sipLogFile_ = file;
    sipLogLevel_ = level;
    if (!stackUsable())
        return PJ_SUCCESS;
    pjsua_logging_config log;
    pjsua_logging_config_default(&log);
    const std::string name = utf8FromWide(file);
    applyLogSettings(log, nullptr, file, level);
    if (!file.empty())
        log.log_filename = pj_str(const_cast<char*>(name.c_str()));
    return pjsua_reconfigure_logging(&log);
}

void pjsipEngine::applyLogSettings(pjsua_logging_config& log, pj_pool_t* pool, const std::u16string& file, int level)
{
    // By default the console gets warnings and errors only: SIP messages carry the numbers called
    // and the digest answers, and a desktop program's console ends up in the system journal.
    log.console_level = kQuietLogLevel;
    log.msg_logging = PJ_FALSE;
    log.level = kQuietLogLevel;
    if (file.empty())
        return;
    log.level = static_cast<unsigned>(level);
    log.msg_logging = PJ_TRUE;
    log.log_file_flags = PJ_O_APPEND;
    if (pool)
        pj_strdup2_with_null(pool, &log.log_filename, utf8FromWide(file).c_str());
}

pj_status_t pjsipEngine::fillAccountConfig(const _sipserveraccount_t& account)
{
    pj_pool_t* pool = config_.pool;
    pjsua_acc_config& acc = config_.accountConfigs[0];
    config_.accountCount = 1;

    const std::string username = narrowField(account.username);
    const std::string domain = narrowField(account.domain);
    pj_strdup2_with_null(pool, &acc.id, ("sip:" + username + "@" + domain).c_str());

    acc.cred_count = 1;
    pjsip_cred_info& cred = acc.cred_info[0];
    pj_strdup2_with_null(pool, &cred.realm, domain.c_str());
    pj_strdup2_with_null(pool, &cred.scheme, narrowField(account.auth_scheme).c_str());
    pj_strdup2_with_null(pool, &cred.username, username.c_str());
    cred.data_type = PJSIP_CRED_DATA_PLAIN_PASSWD;
    pj_strdup2_with_null(pool, &cred.data, narrowField(account.password).c_str());

    const std::string registrar = "sip:" + narrowField(account.registration_server);
    if (pjsua_verify_sip_url(registrar.c_str()) != PJ_SUCCESS)
        return PJ_EINVAL;
    pj_strdup2_with_null(pool, &acc.reg_uri, registrar.c_str());

    acc.rtp_cfg = config_.rtpTransportConfig;  // RTP from port 4000

    if (account.reg_expiry > 3600)
        return PJ_EINVAL;
    if (account.reg_expiry > 0)
        acc.reg_timeout = account.reg_expiry;
    return PJ_SUCCESS;
}

pj_status_t pjsipEngine::openTransport(pjsip_transport_type_e type, pjsua_acc_id defaultAccount)
{
    pjsua_transport_config transportConfig = config_.sipTransportConfig;
    pjsua_transport_id transport = PJSUA_INVALID_ID;
    pj_status_t status = pjsua_transport_create(type, &transportConfig, &transport);
    if (status != PJ_SUCCESS)
        return status;
    pjsua_acc_add_local(transport, PJ_TRUE, nullptr);
    pjsua_acc_set_online_status(defaultAccount, PJ_TRUE);
    return PJ_SUCCESS;
}

int pjsipEngine::workerMain(void* engine)
{
    auto* self = static_cast<pjsipEngine*>(engine);
    while (!self->workerQuit_) {
        if (pjsua_handle_events(kWorkerWaitMs) < 0)
            pj_thread_sleep(10);
    }
    return 0;
}

void pjsipEngine::adoptCallingThread()
{
    if (!pj_thread_is_registered()) {
        // The record lives as long as the thread: every thread that adopts an engine is one that
        // runs the program's windows to its end.
        static thread_local pj_thread_desc record;
        pj_thread_t* thread = nullptr;
        std::memset(record, 0, sizeof record);
        pj_thread_register("ui", record, &thread);
    }
    operationsThread_ = std::this_thread::get_id();
}

pj_status_t pjsipEngine::stop()
{
    // With the worker thread gone, the callbacks that the teardown itself causes run here, on this
    // thread, and never race the release of the tones below.
    stopping_ = true;
    if (deviceLister_) {
        pj_thread_join(deviceLister_);
        pj_thread_destroy(deviceLister_);
        deviceLister_ = nullptr;
    }
    endTest();  // a running audio test holds a pool of the stack's factory
    if (worker_) {
        workerQuit_ = true;
        pj_thread_join(worker_);
        pj_thread_destroy(worker_);
        worker_ = nullptr;
    }
    deliverDeferredEvents();  // their timers go with the stack
    destroyTones();
    for (int callId = 0; callId < kMaxCallRecords; ++callId)
        releaseIncomingInvite(callId, nullptr);
    if (config_.pool) {
        pj_pool_release(config_.pool);
        config_.pool = nullptr;
    }
    pj_status_t status = pjsua_destroy();
    {
        std::lock_guard<std::mutex> hold(toneLock_);
        std::memset(&config_, 0, sizeof config_);
    }
    userAgent_.clear();
    return status;
}

// --- queries and call control -------------------------------------------------------------------

int pjsipEngine::getDefaultAccount()
{
    return stackUsable() ? pjsua_acc_get_default() : PJSUA_INVALID_ID;
}

pj_status_t pjsipEngine::getAccountInfo(int accId, pjsua_acc_info* out)
{
    if (!out || !validAccountId(accId))
        return PJ_EINVAL;
    return pjsua_acc_get_info(accId, out);
}

int pjsipEngine::getCurrentCall()
{
    return currentCall_.load();
}

pj_status_t pjsipEngine::getCallInfo(int callId, pjsua_call_info* out)
{
    if (!out || !validCallId(callId))
        return PJ_EINVAL;
    if (auto* event = static_cast<const Event*>(deliveringEvent); event && event->info && event->callId == callId) {
        copyCallInfo(*out, *event->info);
        return PJ_SUCCESS;
    }
    return pjsua_call_get_info(callId, out);
}

pj_status_t pjsipEngine::makeCall(const char16_t* uri)
{
    if (!stackUsable())
        return PJ_EINVALIDOP;
    const std::string target = narrow(uri);
    pj_str_t destination = pj_str(const_cast<char*>(target.c_str()));
    return pjsua_call_make_call(pjsua_acc_get_default(), &destination, nullptr, nullptr, nullptr, nullptr);
}

// With no call to answer the result says so; a call that is no longer ringing is left alone (0).
pj_status_t pjsipEngine::answerCall()
{
    int callId = currentCall_.load();
    if (!validCallId(callId))
        return PJ_EINVAL;
    pjsua_call_info info;
    pj_status_t status = pjsua_call_get_info(callId, &info);
    if (status != PJ_SUCCESS)
        return status;
    if (info.role != PJSIP_ROLE_UAS || info.state >= PJSIP_INV_STATE_CONNECTING)
        return PJ_SUCCESS;
    status = pjsua_call_answer(callId, 200, nullptr, nullptr);
    if (status != PJ_SUCCESS)
        pjsua_call_hangup(callId, 500, nullptr, nullptr);  // never left ringing
    return status;
}

pj_status_t pjsipEngine::hangupCall(int callId, unsigned statusCode)
{
    if (callId == PJSUA_INVALID_ID)
        callId = currentCall_.load();
    if (!validCallId(callId))
        return PJ_EINVAL;
    return pjsua_call_hangup(callId, statusCode, nullptr, nullptr);
}

int pjsipEngine::isIncomingUnanswered(int callId)
{
    if (callId == PJSUA_INVALID_ID)
        callId = currentCall_.load();
    pjsua_call_info info;
    if (!validCallId(callId) || pjsua_call_get_info(callId, &info) != PJ_SUCCESS)
        return 0;
    return info.role == PJSIP_ROLE_UAS && info.state < PJSIP_INV_STATE_CONNECTING ? 1 : 0;
}

pj_status_t pjsipEngine::refreshRegistration()
{
    if (!stackUsable())
        return PJ_EINVALIDOP;
    return pjsua_acc_set_registration(pjsua_acc_get_default(), PJ_TRUE);
}

// --- callbacks (worker thread) ------------------------------------------------------------------

void pjsipEngine::onIncomingCall(pjsua_acc_id accId, pjsua_call_id callId, pjsip_rx_data* request)
{
    keepIncomingInvite(callId, request);
    startRing(callId);
    int none = PJSUA_INVALID_ID;
    currentCall_.compare_exchange_strong(none, callId);
    deliverDeferredEvents();
    const int answer = config_.autoAnswerCode < 200
                           ? withSink(0, [&](_IPjsipEvents& sink) { return sink.onCallEvent(accId, callId); })
                           : 0;
    if (answer < 0) {
        pjsua_call_hangup(callId, 0, nullptr, nullptr);  // an unanswered incoming call: 603
        return;
    }
    if (config_.autoAnswerCode > 0)
        pjsua_call_answer(callId, config_.autoAnswerCode, nullptr, nullptr);
}

void pjsipEngine::onCallState(pjsua_call_id callId, pjsip_event* event)
{
    pjsua_call_info info;
    if (pjsua_call_get_info(callId, &info) != PJ_SUCCESS)
        return;
    if (info.state == PJSIP_INV_STATE_DISCONNECTED) {
        releaseIncomingInvite(callId, event);
        stopTones(callId);
        if (currentCall_.load() == callId)
            moveCurrentCallFrom(callId);
    } else {
        if (info.state == PJSIP_INV_STATE_EARLY && isRingingOutgoing(info, event))
            startRingback(callId);
        int none = PJSUA_INVALID_ID;
        currentCall_.compare_exchange_strong(none, callId);
    }
    auto snapshot = std::make_shared<pjsua_call_info>();
    copyCallInfo(*snapshot, info);
    raise({false, info.acc_id, callId, std::move(snapshot)});
}

void pjsipEngine::keepIncomingInvite(int callId, pjsip_rx_data* request)
{
    pjsip_rx_data* copy = nullptr;
    if (callId < 0 || callId >= kMaxCallRecords || !request || pjsip_rx_data_clone(request, 0, &copy) != PJ_SUCCESS)
        return;
    std::lock_guard<std::mutex> hold(incomingLock_);
    std::swap(incomingInvites_[callId], copy);
    if (copy)
        pjsip_rx_data_free_cloned(copy);
}

// An incoming call that ends because its INVITE transaction could not send a response (an answer
// larger than the stack prints, a broken connection) has answered nothing final: it gets a 500.
void pjsipEngine::releaseIncomingInvite(int callId, const pjsip_event* event)
{
    pjsip_rx_data* invite = nullptr;
    if (callId >= 0 && callId < kMaxCallRecords) {
        std::lock_guard<std::mutex> hold(incomingLock_);
        std::swap(incomingInvites_[callId], invite);
    }
    if (!invite)
        return;
    const pjsip_transaction* tsx = event && event->type == PJSIP_EVENT_TSX_STATE ? event->body.tsx_state.tsx : nullptr;
    if (tsx && tsx->role == PJSIP_ROLE_UAS && tsx->method.id == PJSIP_INVITE_METHOD &&
        event->body.tsx_state.type == PJSIP_EVENT_TRANSPORT_ERROR && stackUsable())
        pjsip_endpt_respond_stateless(pjsua_get_pjsip_endpt(), invite, PJSIP_SC_INTERNAL_SERVER_ERROR, nullptr,
                                      nullptr, nullptr);
    pjsip_rx_data_free_cloned(invite);
}

// The next active call after callId in id order, wrapping around; -1 when there is none.
void pjsipEngine::moveCurrentCallFrom(int callId)
{
    const int count = static_cast<int>(pjsua_call_get_max_count());
    for (int step = 1; step < count; ++step) {
        int i = (callId + step) % count;
        if (pjsua_call_is_active(i)) {
            currentCall_ = i;
            return;
        }
    }
    currentCall_ = PJSUA_INVALID_ID;
}

// An outgoing call told 180 without a body, before any media: the far end rings and sends no
// early media, so the phone plays its own ringback.
bool pjsipEngine::isRingingOutgoing(const pjsua_call_info& info, const pjsip_event* event) const
{
    if (info.role != PJSIP_ROLE_UAC || info.media_status != PJSUA_CALL_MEDIA_NONE || !event ||
        event->type != PJSIP_EVENT_TSX_STATE)
        return false;
    const pjsip_msg* msg = nullptr;
    if (event->body.tsx_state.type == PJSIP_EVENT_RX_MSG) {
        if (event->body.tsx_state.src.rdata)
            msg = event->body.tsx_state.src.rdata->msg_info.msg;
    } else if (event->body.tsx_state.tsx && event->body.tsx_state.tsx->last_tx) {
        msg = event->body.tsx_state.tsx->last_tx->msg;
    }
    return msg && msg->type == PJSIP_RESPONSE_MSG && msg->line.status.code == 180 && !msg->body;
}

void pjsipEngine::onRegState(pjsua_acc_id)
{
    raise({true, pjsua_acc_get_default(), PJSUA_INVALID_ID, nullptr});
}

void pjsipEngine::raise(const Event& event)
{
    const bool onOperationsThread = std::this_thread::get_id() == operationsThread_ && !stopping_;
    // The stack's registration callback holds its lock, which the window thread may be waiting
    // for while the sink waits for the window thread: registrations are told after it.
    const bool later = onOperationsThread || (event.registration && !stopping_);
    {
        std::lock_guard<std::mutex> hold(deferredLock_);
        deferred_.push_back(event);
        if (!onOperationsThread)
            deferred_.back().info.reset();  // the sink reads the live call
    }
    if (later && pjsipCallbacks::scheduleDeferredEvents() == PJ_SUCCESS)
        return;
    deliverDeferredEvents();  // the earlier ones first, then this one
}

void pjsipEngine::deliverDeferredEvents()
{
    for (;;) {
        Event event;
        {
            std::lock_guard<std::mutex> hold(deferredLock_);
            if (deferred_.empty())
                return;
            event = deferred_.front();
            deferred_.pop_front();
        }
        deliver(event);
    }
}

void pjsipEngine::deliver(const Event& event)
{
    withSink(0, [&](_IPjsipEvents& sink) {
        const void* outer = deliveringEvent;
        deliveringEvent = &event;
        if (event.registration)
            sink.onRegistrationEvent(event.accId);
        else
            sink.onCallEvent(event.accId, event.callId);
        deliveringEvent = outer;
        return 0;
    });
}

pjsip_redirect_op pjsipEngine::onCallRedirected(pjsua_call_id, const pjsip_uri*, const pjsip_event*)
{
    return config_.redirectOp;
}

// Requests outside dialogs that no stack module took: ACK gets nothing, NOTIFY 400, any other
// method 405 with the methods we allow.
pj_bool_t pjsipEngine::onUnhandledRequest(pjsip_rx_data* request)
{
    const pjsip_method& method = request->msg_info.msg->line.req.method;
    if (pjsip_method_cmp(&method, &pjsip_ack_method) == 0)
        return PJ_TRUE;
    const int code = pjsip_method_cmp(&method, pjsip_get_notify_method()) == 0 ? 400 : 405;

    pjsip_endpoint* endpoint = pjsua_get_pjsip_endpt();
    pjsip_tx_data* response = nullptr;
    pj_status_t status = pjsip_endpt_create_response(endpoint, request, code, nullptr, &response);
    if (status != PJ_SUCCESS) {
        pjsua_perror(kSender, "Unable to create response", status);
        return PJ_TRUE;
    }
    if (code == 405) {
        if (const pjsip_hdr* allow = pjsip_endpt_get_capability(endpoint, PJSIP_H_ALLOW, nullptr))
            pjsip_msg_add_hdr(response->msg, static_cast<pjsip_hdr*>(pjsip_hdr_clone(response->pool, allow)));
    }
    // The engine's own copy of the user agent: requests handled while stop tears the stack down
    // arrive after the pool that holds uaConfig's copy is gone.
    pj_str_t name = pj_str(const_cast<char*>("User-Agent"));
    pj_str_t value = pj_str(userAgent_.data());
    pjsip_msg_add_hdr(response->msg, reinterpret_cast<pjsip_hdr*>(
                                         pjsip_generic_string_hdr_create(response->pool, &name, &value)));
    pjsip_endpt_send_response2(endpoint, request, response, nullptr, nullptr);
    return PJ_TRUE;
}
