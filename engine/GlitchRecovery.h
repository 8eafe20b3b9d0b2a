#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace brindle
{

class AudioFifo;
class DriftResampler;
struct DriftController;

/** Brings the queue between two devices back to its target in one step after a glitch.

    A machine that takes a device thread away for a while (a stall of 5 to 60 ms is common on
    a virtual machine or a laptop changing power state) leaves a step in the queue: the output
    plays silence for what it could not get, the input's frames arrive after it, and the queue
    then holds the stall's length above its target. An output device that lost time, or an
    input that lost frames, does the same in either direction. The drift loop moves the fill by
    at most 2 ms a second, far too slowly for that, and steps that come faster than it drains
    them would keep the queue full for good. So a glitch is taken out here, in one step, and
    slow drift stays the loop's job.

    A glitch is seen as a dropout, an overrun, a block that comes late (or an input block that
    is overdue), the burst of blocks that follows a stall, or a jump of the queue's fill away
    from the loop's smoothed fill (a device that lost time or frames). The loop is then set
    back to how it was before the glitch could have begun (a glitch is seen up to a late
    block's slack after it began) and held, so that nothing the glitch does to the fill winds
    its integrator, until the fill has held still for three device blocks with no further
    glitch (the bursts that follow a stall are over). The fill is read over the second half of
    that. Its offset from where the loop had it before the glitch (near the target; the slow
    drift the loop is taking out meanwhile stays its own), when it is more than an eighth of a
    device block (the loop would answer a larger one with a swing to its limit and back), is
    then taken out: the output fades out, the excess is dropped from the queue (or, for a
    deficit, silence is held while the queue fills up), and the output fades in again. Each
    fade is a raised cosine of 10 ms, whose steepest slope adds less to the signal's own
    sample-to-sample step than a 200 Hz tone's own step is. Then the loop goes on with the
    correction it held, its estimate of the clocks' offset untouched. A loop that had the fill
    far from the target (at its limit, or not settled yet) has it put back at the target
    instead, and goes on from there. An input that stopped delivering is not waited for.

    Threading: prepare() on the message thread while no device runs. inputBlock() on the input
    device's thread. steer() and pull() on the output device's thread, which alone
    moves the queue's read position, the resampler and the fades. getRecoveries() from any
    thread. Nothing allocates or locks after prepare(). */
class GlitchRecovery
{
public:
    /** [message thread, devices stopped] For a route whose output runs at `outputRate` and
        draws `rateRatio` input frames per output frame, holding `targetFrames` input frames;
        its devices' blocks set how still the fill is and so what counts as a glitch. Forgets
        any glitch under way and the count of recoveries. */
    void prepare (double outputRate, double rateRatio, int targetFrames, int inputBlockFrames, int outputBlockFrames);

    /** [input thread] An input block of `frames` frames stamped `timeNs` went into the queue;
        `overran` when the queue was full and frames were dropped. */
    void inputBlock (std::int64_t timeNs, int frames, bool overran) noexcept;

    /** [output thread] The start of an output block of `frames` frames stamped `timeNs`, the
        fill counted to its time being `timedFill`: returns the drift correction for the block.
        The loop takes the block, or while a glitch is handled holds its correction. */
    double steer (DriftController& loop, double timedFill, std::int64_t timeNs, int frames) noexcept;

    /** [output thread] Fills `frames` frames of both `outputs` from the queue through the
        resampler at `step`, with the fades and the step of a recovery under way. Returns how
        many frames the queue lacked and were played as silence (dropouts). */
    int pull (AudioFifo& queue, DriftResampler& resampler, float* const* outputs, int frames, double step) noexcept;

    /** [any thread] Steps taken since prepare(). */
    std::int64_t getRecoveries() const noexcept { return recoveries.load (std::memory_order_relaxed); }

    /** [output thread, tests] Whether a glitch is being handled (the loop is held). */
    bool isHandlingGlitch() const noexcept { return phase != Phase::steady; }

private:
    enum class Phase { steady, settling, fadingOut, holding, fadingIn };

    /** One device's pace: whether a block came late, or early in a burst after a stall. */
    struct Cadence
    {
        double nsPerFrame = 1.0e9 / 48000.0;
        std::int64_t lastNs = -1;               // below 0: no block yet
        int lastFrames = 0;

        /** How long after a block of `frames` frames the next is late. */
        std::int64_t lateAfterNs (int frames) const noexcept;

        /** Notes a block; true when it came off the pace. */
        bool offPace (std::int64_t timeNs, int frames) noexcept;
    };

    // Whether the input's last block is overdue at `timeNs`.
    bool inputOverdue (std::int64_t timeNs) const noexcept;

    // Whether the loop may take this block.
    bool beginBlock (double timedFill, double loopFill, std::int64_t timeNs, int frames) noexcept;
    void startSettling (double timedFill, std::int64_t timeNs) noexcept;
    void keep (const DriftController& loop, std::int64_t timeNs) noexcept;
    void rewind (DriftController& loop, std::int64_t timeNs) noexcept;
    void startQuiet (double timedFill, std::int64_t timeNs) noexcept;
    void restartStill (double timedFill, std::int64_t timeNs) noexcept;
    void watchFill (double timedFill, std::int64_t timeNs) noexcept;
    bool hasSettled (std::int64_t timeNs) const noexcept;
    void decide (bool inputStopped) noexcept;
    void takeStep (AudioFifo& queue) noexcept;
    int playFaded (AudioFifo& queue, DriftResampler& resampler, float* const* outputs, int frames, double step, bool in) noexcept;

    // Message thread, fixed while the devices run.
    std::vector<float> fadeIn;              // the raised cosine, one value per output frame
    double ratio = 1.0;                     // input frames per output frame
    double target = 0.0;                    // input frames
    double tolerance = 0.0;                 // one device block, in input frames
    double jump = 0.0;                      // a fill this far from the loop's has jumped
    double smallestStep = 0.0;              // a smaller offset is left to the loop
    std::int64_t settleNs = 0;              // how long the fill must hold still
    std::int64_t longestSettleNs = 0;       // a glitch that never settles is taken out after this

    /** The drift loop's state before a block it took. */
    struct Checkpoint
    {
        std::int64_t timeNs = 0;
        double smoothedFill = -1.0, integrator = 0.0, ratio = 1.0;
    };

    // Input thread only (its pace is set on the message thread).
    Cadence inputCadence;

    // Input thread writes, output thread reads.
    std::atomic<std::uint32_t> inputGlitches { 0 };     // overruns and blocks off the pace
    std::atomic<std::int64_t> lastInputNs { -1 };
    std::atomic<int> lastInputFrames { 0 };

    // Output thread only.
    Cadence outputCadence;
    std::int64_t lookbackNs = 0;            // how long a glitch can go unseen (message thread)
    std::array<Checkpoint, 256> checkpoints {};
    int nextCheckpoint = 0;
    int checkpointCount = 0;
    Phase phase = Phase::steady;
    std::uint32_t inputGlitchesSeen = 0;
    bool glitchPending = false;             // a pull played silence for want of input, or a
                                            // glitch came while a step was under way
    bool glitchDuringStep = false;
    double reference = 0.0;                 // the fill a step goes back to, input frames
    bool stepToTarget = false;              // rather than to where the loop had it
    bool stepTaken = false;                 // to the target: the loop resumes there
    std::int64_t glitchNs = 0;              // when the glitch was first seen
    std::int64_t quietSinceNs = 0;          // the last dropout or overrun
    std::int64_t stillSinceNs = 0;          // when the fill began to hold still
    double stillSum = 0.0;                  // the fill summed over the blocks it held still
    int stillBlocks = 0;
    double measuredSum = 0.0;               // the same over the second half of the settling
    int measuredBlocks = 0;
    double lastFill = 0.0;
    double excessFrames = 0.0;              // input frames to drop at the step
    int holdFrames = 0;                     // output frames of silence to hold instead
    int fadePosition = 0;

    std::atomic<std::int64_t> recoveries { 0 };
};

} // namespace brindle
