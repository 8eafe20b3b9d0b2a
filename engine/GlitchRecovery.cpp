#include "GlitchRecovery.h"

#include "AudioFifo.h"
#include "DriftController.h"
#include "DriftResampler.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace brindle
{

namespace
{
    constexpr double fadeSeconds = 0.010;
    constexpr double shortestSettleSeconds = 0.020;
    constexpr double settleBlocks = 3.0;
    constexpr double longestSettleSeconds = 0.3;
    constexpr double jumpInBlocks = 2.0;
    constexpr double stepInBlocks = 1.0 / 8.0;
    constexpr double smallestStepFrames = 16.0;
    constexpr std::int64_t smallestLatenessNs = 2'000'000;
    constexpr double pi = 3.141592653589793;
}

void GlitchRecovery::prepare (double outputRate, double rateRatio, int targetFrames, int inputBlockFrames, int outputBlockFrames)
{
    const double rate = outputRate > 0.0 ? outputRate : 48000.0;
    ratio = rateRatio > 0.0 ? rateRatio : 1.0;
    target = (double) targetFrames;

    // What a still queue's fill moves by as the two devices' blocks come and go.
    tolerance = std::max ({ 1.0, (double) inputBlockFrames, outputBlockFrames * ratio });
    jump = jumpInBlocks * tolerance;
    smallestStep = std::max (smallestStepFrames, stepInBlocks * tolerance);

    const double longestBlockSeconds = std::max (inputBlockFrames / (rate * ratio), outputBlockFrames / rate);
    const double settleSeconds = std::max (shortestSettleSeconds, settleBlocks * longestBlockSeconds);
    settleNs = (std::int64_t) (settleSeconds * 1.0e9);
    longestSettleNs = (std::int64_t) (std::max (longestSettleSeconds, 2.0 * settleSeconds) * 1.0e9);

    const int fadeFrames = std::max (1, (int) std::lround (fadeSeconds * rate));
    fadeIn.resize ((size_t) fadeFrames);
    for (int k = 0; k < fadeFrames; ++k)
        fadeIn[(size_t) k] = (float) (0.5 - 0.5 * std::cos (pi * (k + 0.5) / fadeFrames));

    inputCadence = { 1.0e9 / (rate * ratio) };
    outputCadence = { 1.0e9 / rate };
    inputGlitches.store (0, std::memory_order_relaxed);
    lastInputNs.store (-1, std::memory_order_relaxed);
    lastInputFrames.store (0, std::memory_order_relaxed);
    inputGlitchesSeen = 0;
    checkpointCount = 0;
    nextCheckpoint = 0;

    // The longest a glitch can go unseen: an input block's lateness, and the block in which it
    // is seen.
    lookbackNs = std::max (inputCadence.lateAfterNs (inputBlockFrames), outputCadence.lateAfterNs (outputBlockFrames))
               + (std::int64_t) (outputBlockFrames * outputCadence.nsPerFrame);
    phase = Phase::steady;
    glitchPending = false;
    glitchDuringStep = false;
    stepTaken = false;
    recoveries.store (0, std::memory_order_relaxed);
}

std::int64_t GlitchRecovery::Cadence::lateAfterNs (int frames) const noexcept
{
    // Half a block of slack, and never less than a scheduler's ordinary lateness.
    const auto blockNs = (std::int64_t) (frames * nsPerFrame);
    return blockNs + std::max (blockNs / 2, smallestLatenessNs);
}

bool GlitchRecovery::Cadence::offPace (std::int64_t timeNs, int frames) noexcept
{
    const auto sinceNs = timeNs - lastNs;
    const bool off = lastNs >= 0 && (sinceNs > lateAfterNs (lastFrames) || sinceNs < (std::int64_t) (lastFrames * nsPerFrame / 2));
    lastNs = timeNs;
    lastFrames = frames;
    return off;
}

void GlitchRecovery::inputBlock (std::int64_t timeNs, int frames, bool overran) noexcept
{
    if (inputCadence.offPace (timeNs, frames) || overran)
        inputGlitches.fetch_add (1, std::memory_order_release);

    lastInputFrames.store (frames, std::memory_order_relaxed);
    lastInputNs.store (timeNs, std::memory_order_release);
}

bool GlitchRecovery::inputOverdue (std::int64_t timeNs) const noexcept
{
    // A stalled input shows only when its late block comes: until then the output sees a
    // queue that drains for no reason the loop should answer.
    const auto lastNs = lastInputNs.load (std::memory_order_acquire);
    return lastNs >= 0 && timeNs - lastNs > inputCadence.lateAfterNs (lastInputFrames.load (std::memory_order_relaxed));
}

double GlitchRecovery::steer (DriftController& loop, double timedFill, std::int64_t timeNs, int frames) noexcept
{
    const bool wasSteady = phase == Phase::steady;

    if (! beginBlock (timedFill, loop.smoothedFill, timeNs, frames))
    {
        if (wasSteady)
            rewind (loop, timeNs);

        return loop.heldCorrection();
    }

    // After a step back to where the loop had the fill, it goes on as if nothing happened.
    if (std::exchange (stepTaken, false))
        loop.resumeAtTarget();

    keep (loop, timeNs);
    return loop.update (timedFill, frames);
}

void GlitchRecovery::keep (const DriftController& loop, std::int64_t timeNs) noexcept
{
    checkpoints[(size_t) nextCheckpoint] = { timeNs, loop.smoothedFill, loop.integrator, loop.ratio };
    nextCheckpoint = (nextCheckpoint + 1) % (int) checkpoints.size();
    checkpointCount = std::min (checkpointCount + 1, (int) checkpoints.size());
}

void GlitchRecovery::rewind (DriftController& loop, std::int64_t timeNs) noexcept
{
    // A glitch is seen up to a late block's slack after it began, and the loop took the blocks
    // in between: it goes back to how it was before them, so the glitch winds nothing up.
    for (int back = 1; back <= checkpointCount; ++back)
    {
        const auto& kept = checkpoints[(size_t) ((nextCheckpoint - back + (int) checkpoints.size()) % (int) checkpoints.size())];

        if (timeNs - kept.timeNs >= lookbackNs || back == checkpointCount)
        {
            loop.smoothedFill = kept.smoothedFill;
            loop.integrator = kept.integrator;
            loop.ratio = kept.ratio;
            break;
        }
    }

    checkpointCount = 0;

    // The fill goes back to where the loop had it: the slow drift it is taking out meanwhile
    // stays its own. Far from the target (the loop at its limit, or not yet settled), or
    // unknown, it goes back to the target.
    stepToTarget = loop.smoothedFill < 0.0 || std::abs (loop.smoothedFill - target) > tolerance;
    reference = stepToTarget ? target : loop.smoothedFill;
}

bool GlitchRecovery::beginBlock (double timedFill, double loopFill, std::int64_t timeNs, int frames) noexcept
{
    // Every test runs (no short-circuit): the output's pace is noted at every block.
    const auto inputSeen = inputGlitches.load (std::memory_order_acquire);
    const bool glitch = std::exchange (glitchPending, false) | (inputSeen != inputGlitchesSeen)
                        | outputCadence.offPace (timeNs, frames) | inputOverdue (timeNs);
    inputGlitchesSeen = inputSeen;

    switch (phase)
    {
        case Phase::steady:
            if (glitch || (loopFill >= 0.0 && std::abs (timedFill - loopFill) > jump))
            {
                startSettling (timedFill, timeNs);
                return false;
            }
            return true;

        case Phase::settling:
            if (glitch)
                startQuiet (timedFill, timeNs);
            else
                watchFill (timedFill, timeNs);

            if (hasSettled (timeNs))
                decide (inputOverdue (timeNs));
            return false;

        case Phase::fadingOut:
        case Phase::holding:
        case Phase::fadingIn:
            glitchDuringStep = glitchDuringStep || glitch;
            return false;
    }

    return false;
}

void GlitchRecovery::startSettling (double timedFill, std::int64_t timeNs) noexcept
{
    phase = Phase::settling;
    glitchNs = timeNs;
    startQuiet (timedFill, timeNs);
}

void GlitchRecovery::startQuiet (double timedFill, std::int64_t timeNs) noexcept
{
    quietSinceNs = timeNs;
    restartStill (timedFill, timeNs);
}

void GlitchRecovery::restartStill (double timedFill, std::int64_t timeNs) noexcept
{
    stillSinceNs = timeNs;
    stillSum = timedFill;
    stillBlocks = 1;
    measuredSum = 0.0;
    measuredBlocks = 0;
    lastFill = timedFill;
}

void GlitchRecovery::watchFill (double timedFill, std::int64_t timeNs) noexcept
{
    // A burst after a stall moves the fill by a block at a time: it has held still only once
    // it stays within a block of where it has been.
    if (std::abs (timedFill - stillSum / stillBlocks) > tolerance)
    {
        restartStill (timedFill, timeNs);
        return;
    }

    stillSum += timedFill;
    ++stillBlocks;
    lastFill = timedFill;

    // The offset is read from the second half only: the first input block after a burst is
    // stamped when it came, later than it was captured, and the fill counted from it reads
    // low until the next one.
    if (timeNs - stillSinceNs >= settleNs / 2)
    {
        measuredSum += timedFill;
        ++measuredBlocks;
    }
}

bool GlitchRecovery::hasSettled (std::int64_t timeNs) const noexcept
{
    const bool quiet = timeNs - quietSinceNs >= settleNs && timeNs - stillSinceNs >= settleNs;

    // Dropouts that never stop (a queue that runs dry every block) are the glitch itself: they
    // end only once it is taken out.
    return quiet || timeNs - glitchNs >= longestSettleNs;
}

void GlitchRecovery::decide (bool inputStopped) noexcept
{
    const double fill = measuredBlocks > 0 ? measuredSum / measuredBlocks : lastFill;
    const double offset = fill - reference;

    // An input that delivers nothing would not fill the queue while silence is held.
    if (std::abs (offset) <= smallestStep || (offset < 0.0 && inputStopped))
    {
        phase = Phase::steady;
        return;
    }

    excessFrames = std::max (0.0, offset);
    holdFrames = offset < 0.0 ? (int) std::lround (-offset / ratio) : 0;
    glitchDuringStep = false;
    fadePosition = 0;
    phase = Phase::fadingOut;
}

void GlitchRecovery::takeStep (AudioFifo& queue) noexcept
{
    if (excessFrames > 0.0)
        queue.read (nullptr, (int) std::lround (excessFrames));

    recoveries.fetch_add (1, std::memory_order_relaxed);
    stepTaken = stepToTarget;
    fadePosition = 0;
    phase = holdFrames > 0 ? Phase::holding : Phase::fadingIn;
}

int GlitchRecovery::pull (AudioFifo& queue, DriftResampler& resampler, float* const* outputs, int frames, double step) noexcept
{
    const int fadeFrames = (int) fadeIn.size();
    int silent = 0;

    for (int done = 0; done < frames;)
    {
        float* part[2] = { outputs[0] + done, outputs[1] + done };
        const int left = frames - done;

        switch (phase)
        {
            case Phase::fadingOut:
            {
                const int n = std::min (left, fadeFrames - fadePosition);
                silent += playFaded (queue, resampler, part, n, step, false);
                done += n;

                if ((fadePosition += n) == fadeFrames)
                    takeStep (queue);
                break;
            }

            case Phase::holding:
            {
                // The queue fills up meanwhile; the resampler waits where it faded out.
                const int n = std::min (left, holdFrames);
                std::fill (part[0], part[0] + n, 0.0f);
                std::fill (part[1], part[1] + n, 0.0f);
                done += n;

                if ((holdFrames -= n) == 0)
                    phase = Phase::fadingIn;
                break;
            }

            case Phase::fadingIn:
            {
                const int n = std::min (left, fadeFrames - fadePosition);
                silent += playFaded (queue, resampler, part, n, step, true);
                done += n;

                if ((fadePosition += n) == fadeFrames)
                {
                    phase = Phase::steady;
                    glitchPending = glitchDuringStep;   // handled afresh from the next block
                }
                break;
            }

            case Phase::steady:
            case Phase::settling:
                silent += resampler.process (queue, part, left, step);
                done = frames;
                break;
        }
    }

    glitchPending = glitchPending || silent > 0;
    return silent;
}

int GlitchRecovery::playFaded (AudioFifo& queue, DriftResampler& resampler, float* const* outputs, int frames, double step, bool in) noexcept
{
    const int silent = resampler.process (queue, outputs, frames, step);
    const int fadeFrames = (int) fadeIn.size();

    for (int k = 0; k < frames; ++k)
    {
        const int position = fadePosition + k;
        const float gain = fadeIn[(size_t) (in ? position : fadeFrames - 1 - position)];
        outputs[0][k] *= gain;
        outputs[1][k] *= gain;
    }

    return silent;
}

} // namespace brindle
