/* Build-time settings of the SIP stack as ZAVOLY uses it. */
#pragma once

/* Audio only. */
#define PJMEDIA_HAS_VIDEO 0

/* One registered account and a handful of simultaneous calls. No buddy list: the stack keeps a
 * record for each possible buddy from the start. */
#define PJSUA_MAX_CALLS 8
#define PJSUA_MAX_BUDDIES 4

/* Media lines of one SDP: audio, video and what else a plain SIP peer may add. Each call keeps
 * room for twice this many (its media and its proposed media), zeroed at start: the default, 16,
 * makes a call record 150 KiB. An SDP with more lines is refused (our patch 0010). */
#define PJMEDIA_MAX_SDP_MEDIA 8

/* Room for what real peers send: many codecs, long Via and Record-Route chains, big headers over
 * TCP. Also the largest message the stack will print. */
#define PJSIP_MAX_PKT_LEN 16384

/* Hundreds of TCP peers (and stray connections) without locking new ones out; the epoll I/O
 * queue has no FD_SETSIZE bound. Every slot is made (with its lock) when the queue is: about
 * 0.5 KiB each. The media queue holds two sockets per media line of each call. */
#define PJ_IOQUEUE_MAX_HANDLES 1024
#define PJMEDIA_IOQUEUE_MAX_HANDLES 128

/* Incoming TCP connections that sit idle or hold a partial message are closed after 30 s. */
#define PJSIP_TCP_INITIAL_TIMEOUT 30
#define PJSIP_TRANSPORT_SERVER_IDLE_TIME 30

/* The sound devices are listed when first needed, not while the stack starts. */
#define PJMEDIA_AUD_DEV_LAZY_INIT 1
