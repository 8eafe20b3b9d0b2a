/*
 * Turns a StreamStatus into the page's status object, one property per field, in a fixed key
 * order.
 */
#include "StatusObject.h"

namespace brindle
{

juce::var makeStatusObject (const StreamStatus& status)
{
    auto* object = new juce::DynamicObject();
    // The var takes ownership of the new object, so it is released when the last var referring to
    // it goes.
    const juce::var result (object);

    object->setProperty ("running", status.running);
    object->setProperty ("duplex", status.duplex);
    object->setProperty ("error", status.error);
    object->setProperty ("inputRate", status.inputRate);
    object->setProperty ("outputRate", status.outputRate);
    object->setProperty ("bufferSize", status.bufferSize);
    object->setProperty ("latencyMs", status.latencyMs);
    object->setProperty ("fillFrames", status.fillFrames);
    object->setProperty ("targetFrames", status.targetFrames);
    object->setProperty ("correctionPpm", status.correctionPpm);
    // The 64-bit counters go out as doubles, which hold every whole number up to 2^53 exactly.
    object->setProperty ("dropouts", static_cast<double> (status.dropouts));
    object->setProperty ("overruns", static_cast<double> (status.overruns));
    object->setProperty ("recoveries", static_cast<double> (status.recoveries));
    object->setProperty ("xruns", static_cast<double> (status.xruns));
    return result;
}

} // namespace brindle
