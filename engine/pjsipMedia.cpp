// pjsipEngine's media side: the ring and ringback tones, the connection of a call's audio to the
// sound device, DTMF over SIP INFO and the codec priorities.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/oxText.h"
#include "engine/pjsipEngine.h"

namespace {

pjmedia_tone_desc tone(short freq1, short freq2, short onMs, short offMs)
{
    pjmedia_tone_desc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.freq1 = freq1;
    desc.freq2 = freq2;
    desc.on_msec = onMs;
    desc.off_msec = offMs;
    return desc;
}

// Bounds the index into config_.callRecords: negative ids, such as PJSUA_INVALID_ID, and ids at or
// past kMaxCallRecords get no tone tracking, so startTone and stopTones return without touching
// any count.
bool validCallRecord(int callId)
{
    return callId >= 0 && callId < pjsipEngine::kMaxCallRecords;
}

}  // namespace

// --- tones --------------------------------------------------------------------------------------

pj_status_t pjsipEngine::createTones()
{
    const pjsua_media_config& media = config_.mediaConfig;
    // Samples per frame come from the media config. For example, 20 ms at 16000 Hz mono gives 20 *
    // 16000 * 1 / 1000 = 320.
    const unsigned samplesPerFrame = media.audio_frame_ptime * media.clock_rate * media.channel_count / 1000;
    // Each tone becomes a looping generator port allocated from the engine's pool and added to the
    // conference, with port and slot written back into config_. It is not connected to the device
    // here; syncTone does that when a call wants it.
    auto create = [&](const char* name, const pjmedia_tone_desc* tones, unsigned count, pjmedia_port*& port,
                      int& slot) {
        pj_str_t portName = pj_str(const_cast<char*>(name));
        pj_status_t status = pjmedia_tonegen_create2(config_.pool, &portName, media.clock_rate,
                                                     media.channel_count, samplesPerFrame, 16,
                                                     PJMEDIA_TONEGEN_LOOP, &port);
        if (status != PJ_SUCCESS)
            return status;
        pjmedia_tonegen_play(port, count, tones, PJMEDIA_TONEGEN_LOOP);
        return pjsua_conf_add_port(config_.pool, port, &slot);
    };

    // Ringback is one 440+480 Hz segment, 2000 ms on and 4000 ms off. Ring is three 800+640 Hz
    // bursts of 200 ms with gaps of 100, 100 and 3000 ms, so its pattern repeats every 600 + 3200
    // = 3800 ms.
    const pjmedia_tone_desc ringback[] = {tone(440, 480, 2000, 4000)};
    const pjmedia_tone_desc ring[] = {tone(800, 640, 200, 100), tone(800, 640, 200, 100), tone(800, 640, 200, 3000)};
    // The ring tone is created only when the ringback tone was. The first failing status is
    // returned, and a ringback tone already added stays in place.
    pj_status_t status = create("ringback", ringback, 1, config_.ringbackPort, config_.ringbackSlot);
    if (status == PJ_SUCCESS)
        status = create("ring", ring, 3, config_.ringPort, config_.ringSlot);
    return status;
}

void pjsipEngine::destroyTones()
{
    // Port, slot and link are cleared under toneLock_, so a concurrent syncTone finds no slot and
    // stops. Removing and destroying the port wait until the lock is released.
    auto destroy = [this](pjmedia_port*& port, int& slot, ToneLink& link) {
        int removed = PJSUA_INVALID_ID;
        pjmedia_port* destroyed = nullptr;
        {
            std::lock_guard<std::mutex> hold(toneLock_);
            if (port && slot != PJSUA_INVALID_ID) {
                removed = slot;
                destroyed = port;
                slot = PJSUA_INVALID_ID;
                port = nullptr;
                link.connected = false;
            }
        }
        // Only a tone that had both a port and a slot is torn down, so a second call, or a call
        // before createTones, does nothing.
        if (destroyed) {
            pjsua_conf_remove_port(removed);
            pjmedia_port_destroy(destroyed);
        }
    };
    destroy(config_.ringbackPort, config_.ringbackSlot, config_.ringbackLink);
    destroy(config_.ringPort, config_.ringSlot, config_.ringLink);
}

// Callbacks run on the worker thread and, inside operations such as hangupCall, on the user
// interface thread: the records and counts change under toneLock_. The conference calls are made
// without it (the stack may hold its own lock while it waits for ours), by one thread at a time
// per tone, which repeats until the connection matches the count.
void pjsipEngine::startRing(int callId) { startTone(true, callId); }

void pjsipEngine::startRingback(int callId) { startTone(false, callId); }

// Marks the call as wanting the tone and raises that tone's count once per call. A repeated start
// for the same call returns early, so each count equals the number of calls that want its tone.
void pjsipEngine::startTone(bool ring, int callId)
{
    {
        std::lock_guard<std::mutex> hold(toneLock_);
        if (!validCallRecord(callId))
            return;
        bool& on = ring ? config_.callRecords[callId].ringOn : config_.callRecords[callId].ringbackOn;
        if (on)
            return;
        on = true;
        ++(ring ? config_.ringCount : config_.ringbackCount);
    }
    syncTone(ring);
}

// Clears both flags of the call, lowering a count only for a flag that was set, then lets both
// tones match their counts. A second stop for the same call changes nothing.
void pjsipEngine::stopTones(int callId)
{
    {
        std::lock_guard<std::mutex> hold(toneLock_);
        if (!validCallRecord(callId))
            return;
        CallRecord& record = config_.callRecords[callId];
        if (record.ringbackOn) {
            record.ringbackOn = false;
            --config_.ringbackCount;
        }
        if (record.ringOn) {
            record.ringOn = false;
            --config_.ringCount;
        }
    }
    syncTone(false);
    syncTone(true);
}

// Under the lock, compares "count above zero" with link.connected. On a mismatch it claims
// link.applying, records the new state, makes the conference call outside the lock, and looks
// again. Example: two ringing calls give ringCount 2; stopping one leaves 1, wanted is still true,
// and nothing is called.
void pjsipEngine::syncTone(bool ring)
{
    bool mine = false;
    for (;;) {
        bool connect = false;
        int slot = PJSUA_INVALID_ID;
        pjmedia_port* port = nullptr;
        {
            std::lock_guard<std::mutex> hold(toneLock_);
            ToneLink& link = ring ? config_.ringLink : config_.ringbackLink;
            // mine is set only in the thread that claimed applying, so only that thread loops on
            // while the others leave.
            if (link.applying && !mine)
                return;  // the thread applying it sees our change when it looks again
            slot = ring ? config_.ringSlot : config_.ringbackSlot;
            port = ring ? config_.ringPort : config_.ringbackPort;
            const bool wanted = (ring ? config_.ringCount : config_.ringbackCount) > 0;
            // Without a slot (tones destroyed or never created) there is nothing to connect.
            // applying is released before returning so that a later change can be applied.
            if (slot == PJSUA_INVALID_ID || wanted == link.connected) {
                link.applying = false;
                return;
            }
            link.applying = mine = true;
            link.connected = connect = wanted;
        }
        if (connect) {
            // Slot 0 is pjsua's sound device; the tone flows one way only, toward the speaker.
            pjsua_conf_connect(slot, 0);
        } else {
            // The next time the tone starts at the beginning of its pattern.
            pjsua_conf_disconnect(slot, 0);
            pjmedia_tonegen_rewind(port);
        }
    }
}

// --- call media and INFO (worker thread) --------------------------------------------------------

void pjsipEngine::onCallMediaState(pjsua_call_id callId)
{
    pjsua_call_info info;
    if (pjsua_call_get_info(callId, &info) != PJ_SUCCESS)
        return;
    // Any media state change first ends this call's ring and ringback, before its own audio is
    // connected.
    stopTones(callId);
    // Call and device are joined in both directions, also while the remote side holds the call.
    if (info.media_status == PJSUA_CALL_MEDIA_ACTIVE || info.media_status == PJSUA_CALL_MEDIA_REMOTE_HOLD) {
        pjsua_conf_connect(info.conf_slot, 0);
        pjsua_conf_connect(0, info.conf_slot);
    } else if (info.media_status == PJSUA_CALL_MEDIA_ERROR) {
        pj_str_t reason = pj_str(const_cast<char*>("ICE negotiation failed"));
        pjsua_call_hangup(callId, 500, &reason, nullptr);
    }
}

// A received INFO is answered 200 when it has a body, else 400; its content is not read.
void pjsipEngine::onCallTsxState(pjsua_call_id, pjsip_transaction* tsx, pjsip_event* event)
{
    pj_str_t infoName = pj_str(const_cast<char*>("INFO"));
    pjsip_method info;
    pjsip_method_init_np(&info, &infoName);
    // Only INFO transactions go on; the method is matched by name.
    if (!tsx || pjsip_method_cmp(&tsx->method, &info) != 0)
        return;
    // Answers each request once: only as the server side, in the trying state, and only for the
    // event that carries the received message. Other roles and states are left to the stack.
    if (tsx->role != PJSIP_ROLE_UAS || tsx->state != PJSIP_TSX_STATE_TRYING || !event ||
        event->type != PJSIP_EVENT_TSX_STATE || event->body.tsx_state.type != PJSIP_EVENT_RX_MSG)
        return;
    pjsip_rx_data* request = event->body.tsx_state.src.rdata;
    if (!request)
        return;
    pjsip_tx_data* response = nullptr;
    const int code = request->msg_info.msg->body ? 200 : 400;
    if (pjsip_endpt_create_response(tsx->endpt, request, code, nullptr, &response) == PJ_SUCCESS)
        pjsip_tsx_send_msg(tsx, response);
}

// --- DTMF and codecs ----------------------------------------------------------------------------

pj_status_t pjsipEngine::sendDtmf(const char16_t* digits)
{
    const std::string text = narrowFromWide(wideView(digits));
    // currentCall_ is read once, so every digit of this request goes to the same call.
    const int callId = currentCall_.load();
    // No call to send them in: the digits are not sent, and the result says so.
    if (callId < 0 || callId >= static_cast<int>(pjsua_call_get_max_count()))
        return PJ_EINVAL;
    pj_str_t method = pj_str(const_cast<char*>("INFO"));
    pj_status_t status = PJ_SUCCESS;
    // Each character is sent as its own INFO. Sending stops at the first failure and returns its
    // status, with the earlier digits already sent. An empty string sends nothing and returns
    // PJ_SUCCESS.
    for (char c : text) {
        pjsua_msg_data data;
        pjsua_msg_data_init(&data);
        data.content_type = pj_str(const_cast<char*>("application/dtmf-relay"));
        char body[80];
        // For the digit '5' the body is "Signal=5\r\nDuration=160".
        std::snprintf(body, sizeof body, "Signal=%c\r\nDuration=160", c);
        data.msg_body = pj_str(body);
        if ((status = pjsua_call_send_request(callId, &method, &data)) != PJ_SUCCESS)
            break;
    }
    return status;
}

pj_status_t pjsipEngine::disableAllCodecs()
{
    // At most 32 codecs are listed. Each gets priority 0, and the loop stops at the first one that
    // fails.
    pjsua_codec_info codecs[32];
    unsigned count = 32;
    pj_status_t status = pjsua_enum_codecs(codecs, &count);
    for (unsigned i = 0; i < count && status == PJ_SUCCESS; ++i)
        status = pjsua_codec_set_priority(&codecs[i].codec_id, 0);
    return status;
}

pj_status_t pjsipEngine::setCodecPriorities(const char16_t* list, bool enable)
{
    // The list is cut to 127 bytes after narrowing. An empty list falls back to pcmu, then pcma.
    std::string text = narrowFromWide(wideView(list)).substr(0, 127);
    if (text.empty())
        text = "pcmu;pcma";
    int priority = enable ? 160 : 0;
    // Every piece is applied; the result is the first that failed (a codec the stack lacks).
    pj_status_t status = PJ_SUCCESS;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find(';', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string piece = text.substr(begin, end - begin);
        // When enabling, pieces get falling priorities in list order: "opus;pcmu" gives opus 159
        // and pcmu 158. When disabling, each piece gets 0. 127 bytes hold at most 127 pieces, so
        // an enabled priority stays at or above 33.
        if (enable)
            --priority;
        pj_str_t id = pj_str(piece.data());
        const pj_status_t applied = pjsua_codec_set_priority(&id, static_cast<pj_uint8_t>(priority));
        if (status == PJ_SUCCESS)
            status = applied;
        // Steps past the separator; a trailing ';' ends the loop without adding an empty piece.
        begin = end + 1;
    }
    return status;
}

pj_status_t pjsipEngine::enumCodecs(pjsua_codec_info* out, unsigned capacity)
{
    if (!out)
        return PJ_EINVAL;
    // All capacity entries are zeroed before listing, so entries past those the stack fills read
    // as zero.
    std::memset(out, 0, sizeof(*out) * capacity);
    return pjsua_enum_codecs(out, &capacity);
}
