#pragma once

// The subset of the CLAP 1.2 ABI that Orn-Vesk uses, declared with the ABI's own names, values
// and layouts, so that code including <clap/clap.h> builds unchanged against the official
// headers (CMake option ORNVESK_CLAP_INCLUDE_DIR).

#include "entry.h"
#include "factory/plugin-factory.h"
#include "plugin.h"
#include "plugin-features.h"
#include "host.h"

#include "ext/audio-ports.h"
#include "ext/audio-ports-config.h"
#include "ext/gui.h"
#include "ext/latency.h"
#include "ext/log.h"
#include "ext/params.h"
#include "ext/posix-fd-support.h"
#include "ext/state.h"
#include "ext/tail.h"
#include "ext/thread-check.h"
#include "ext/timer-support.h"
