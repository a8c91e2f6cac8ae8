/* Build-time settings of the SIP stack as ZAVOLY uses it. */
#pragma once

/* Audio only. */
#define PJMEDIA_HAS_VIDEO 0

/* One registered account and a handful of simultaneous calls. */
#define PJSUA_MAX_CALLS 8

/* Room for what real peers send: many codecs, long Via and Record-Route chains, big headers over
 * TCP. Also the largest message the stack will print. */
#define PJSIP_MAX_PKT_LEN 16384

/* Hundreds of TCP peers (and stray connections) without locking new ones out; the epoll I/O
 * queue has no FD_SETSIZE bound. */
#define PJ_IOQUEUE_MAX_HANDLES 2048

/* Incoming TCP connections that sit idle or hold a partial message are closed after 30 s. */
#define PJSIP_TCP_INITIAL_TIMEOUT 30
#define PJSIP_TRANSPORT_SERVER_IDLE_TIME 30

/* The sound devices are listed when first needed, not while the stack starts. */
#define PJMEDIA_AUD_DEV_LAZY_INIT 1
