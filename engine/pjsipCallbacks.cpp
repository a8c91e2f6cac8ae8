// The plain functions the SIP stack calls. Each looks up theEngine and forwards to it; with no
// engine they do nothing (a redirect is rejected, a stray request counts as handled).
#include "engine/pjsipEngine.h"

namespace {

void onIncomingCall(pjsua_acc_id accId, pjsua_call_id callId, pjsip_rx_data* request)
{
    if (pjsipEngine* engine = theEngine.load())
        engine->onIncomingCall(accId, callId, request);
}

void onCallState(pjsua_call_id callId, pjsip_event* event)
{
    if (pjsipEngine* engine = theEngine.load())
        engine->onCallState(callId, event);
}

void onCallMediaState(pjsua_call_id callId)
{
    if (pjsipEngine* engine = theEngine.load())
        engine->onCallMediaState(callId);
}

void onCallTsxState(pjsua_call_id callId, pjsip_transaction* tsx, pjsip_event* event)
{
    if (pjsipEngine* engine = theEngine.load())
        engine->onCallTsxState(callId, tsx, event);
}

void onRegState(pjsua_acc_id accId)
{
    if (pjsipEngine* engine = theEngine.load())
        engine->onRegState(accId);
}

pjsip_redirect_op onCallRedirected(pjsua_call_id callId, const pjsip_uri* target, const pjsip_event* event)
{
    pjsipEngine* engine = theEngine.load();
    return engine ? engine->onCallRedirected(callId, target, event) : PJSIP_REDIRECT_REJECT;
}

void onDeferredEvents(void*)
{
    if (pjsipEngine* engine = theEngine.load())
        engine->deliverDeferredEvents();
}

pj_bool_t onRxRequest(pjsip_rx_data* request)
{
    pjsipEngine* engine = theEngine.load();
    return engine ? engine->onUnhandledRequest(request) : PJ_TRUE;
}

// The phone has no presence or messaging: SUBSCRIBE and MESSAGE outside dialogs get the same
// answer as any other method it does not serve, before the stack's own modules accept them.
pj_bool_t onRxUnservedRequest(pjsip_rx_data* request)
{
    const pjsip_method& method = request->msg_info.msg->line.req.method;
    if (pjsip_method_cmp(&method, &pjsip_message_method) != 0 &&
        pjsip_method_cmp(&method, pjsip_get_subscribe_method()) != 0)
        return PJ_FALSE;
    return onRxRequest(request);
}

// Takes the requests outside dialogs that every other module left alone.
pjsip_module defaultHandler = {
    nullptr, nullptr,                                        // list links
    {const_cast<char*>("mod-default-handler"), 19},          // name
    -1,                                                      // id
    PJSIP_MOD_PRIORITY_APPLICATION + 99,                     // priority
    nullptr, nullptr, nullptr, nullptr,                      // load, start, stop, unload
    &onRxRequest,                                            // on_rx_request
    nullptr, nullptr, nullptr, nullptr,                      // on_rx_response, on_tx_*, on_tsx_state
};

pjsip_module unservedHandler = {
    nullptr, nullptr,                                        // list links
    {const_cast<char*>("mod-unserved-methods"), 20},         // name
    -1,                                                      // id
    PJSIP_MOD_PRIORITY_APPLICATION - 1,                      // priority: before the stack's presence and IM
    nullptr, nullptr, nullptr, nullptr,                      // load, start, stop, unload
    &onRxUnservedRequest,                                    // on_rx_request
    nullptr, nullptr, nullptr, nullptr,                      // on_rx_response, on_tx_*, on_tsx_state
};

}  // namespace

namespace pjsipCallbacks {

void install(pjsua_callback& cb)
{
    cb.on_call_state = &onCallState;
    cb.on_incoming_call = &onIncomingCall;
    cb.on_call_tsx_state = &onCallTsxState;
    cb.on_call_media_state = &onCallMediaState;
    cb.on_reg_state = &onRegState;
    cb.on_call_redirected = &onCallRedirected;
}

pj_status_t scheduleDeferredEvents()
{
    return pjsua_schedule_timer2(&onDeferredEvents, nullptr, 0);
}

pjsip_module* defaultHandlerModule()
{
    return &defaultHandler;
}

pjsip_module* unservedHandlerModule()
{
    return &unservedHandler;
}

}  // namespace pjsipCallbacks
