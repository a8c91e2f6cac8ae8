/* Build-time settings of the SIP stack as ZAVOLY uses it. */
#pragma once

/* Audio only. */
#define PJMEDIA_HAS_VIDEO 0

/* One registered account and a handful of simultaneous calls. */
#define PJSUA_MAX_CALLS 8
