#pragma once

#include "engine/StreamStatus.h"

#include <juce_core/juce_core.h>

namespace brindle
{

/** The stream status as the page receives it (the "meter" message, and "status" inside the
    device report): an object with "running", "duplex", "error", "inputRate", "outputRate",
    "bufferSize", "latencyMs", "fillFrames", "targetFrames", "correctionPpm", "dropouts",
    "overruns", "recoveries" and "xruns", in this order. The sizes and frame counts are
    integers; the four 64-bit counters go out as doubles, which the page reads as plain
    numbers. "xruns" is -1 where the device type counts none, so the page can tell that from
    a count of 0. The input frame count, channel count and buffer size stay native.

    Threading: a pure function; message thread (it allocates). */
juce::var makeStatusObject (const StreamStatus& status);

} // namespace brindle
