// The linear-phase block step against FFTW: the same uniformly partitioned overlap-save
// (1024-sample partitions, 2048-point transforms of real data), with the engine's own
// multiply-accumulate in the reference (for a crossfade the one that reads the spectra once for
// both kernels), so that the ratio compares the transforms and the way the engine works, not
// two inner loops. The reference takes FFTW's fastest plan for what the engine does, a complex
// transform keeping all 2048 bins: interleaved and out of place (its split-array form is about
// three times slower at this size and would flatter the engine). Beside it, FFTW's
// real-to-complex transforms, which keep only the 1025 bins that real data needs, show what
// keeping all 2048 costs. Prints each transform alone, the block step of both channels without
// and with a crossfade, the ratios to FFTW and the share of a core at 48 kHz.
#include "engine/DoubleFft.h"
#include "engine/PartitionedConvolver.h"
#include "engine/ComplexProducts.h"

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace
{
    using brindle::KernelSlot;
    using brindle::PartitionedConvolver;

    constexpr int block = PartitionedConvolver::blockSize;
    constexpr int points = PartitionedConvolver::fftSize;
    constexpr int realBins = points / 2 + 1;
    constexpr int rows = PartitionedConvolver::maxPartitions;
    constexpr double sampleRate = 48000.0;

    // Fastest of several runs of each, in microseconds per call, each run timing `calls` calls.
    // They take turns run by run, so that a load that comes and goes on the machine meets all
    // alike.
    std::vector<double> microsecondsPerCall (const std::vector<std::function<void()>>& works, int calls)
    {
        for (int i = 0; i < calls / 4 + 1; ++i)
            for (const auto& work : works)
                work();

        auto timeOf = [calls] (const std::function<void()>& work)
        {
            const auto started = std::chrono::steady_clock::now();
            for (int i = 0; i < calls; ++i)
                work();
            const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - started;
            return took.count() / calls;
        };

        std::vector<double> best (works.size(), 1e300);
        for (int run = 0; run < 15; ++run)
            for (size_t w = 0; w < works.size(); ++w)
                best[w] = std::min (best[w], timeOf (works[w]));
        return best;
    }

    // A kernel of random taps, loaded the engine's way, so that its spectra are those of a real
    // kernel: what all three work with (the real-to-complex reference reads the first 1025 bins
    // of each partition).
    void fillSlot (KernelSlot& slot, int partitions, std::mt19937& random)
    {
        slot.allocate (points, rows);
        std::uniform_real_distribution<double> value (-1.0, 1.0);
        std::vector<double> taps ((size_t) partitions * block);
        for (auto& tap : taps)
            tap = value (random);

        brindle::DoubleFft transform;
        transform.prepare (PartitionedConvolver::blockOrder + 1);
        PartitionedConvolver().loadKernel (taps.data(), (int) taps.size(), slot, transform);
    }

    /** FFTW's own arrays (aligned for its vector code), freed with it. */
    template <typename T>
    struct FftwArray
    {
        explicit FftwArray (size_t count) : data (static_cast<T*> (fftwf_malloc (sizeof (T) * count)))
        {
            std::fill_n (reinterpret_cast<float*> (data), count * sizeof (T) / sizeof (float), 0.0f);
        }
        ~FftwArray() { fftwf_free (data); }
        FftwArray (const FftwArray&) = delete;
        FftwArray& operator= (const FftwArray&) = delete;

        T* data;
    };

    /** A forward and an inverse plan, each made for the arrays it is executed on. */
    struct Plans
    {
        Plans (fftwf_plan forwardPlan, fftwf_plan inversePlan) : forward (forwardPlan), inverse (inversePlan) {}
        ~Plans()
        {
            fftwf_destroy_plan (forward);
            fftwf_destroy_plan (inverse);
        }
        Plans (const Plans&) = delete;
        Plans& operator= (const Plans&) = delete;

        const fftwf_plan forward, inverse;
    };

    using Complex = std::complex<float>;   // laid out as fftwf_complex

    fftwf_complex* asFftw (Complex* c) { return reinterpret_cast<fftwf_complex*> (c); }

    void interleave (const float* re, const float* im, int count, Complex* into)
    {
        for (int i = 0; i < count; ++i)
            into[i] = Complex (re[i], im[i]);
    }

    // What overlap-save keeps of an inverse transform: the window's second half, scaled by 1/N
    // (FFTW's transforms are unscaled).
    template <typename Sample>
    void keepLastBlock (const Sample* window, float* out)
    {
        const float scale = 1.0f / (float) points;
        for (int j = 0; j < block; ++j)
            out[j] = std::real (window[block + j]) * scale;
    }

    /** The reference: FFTW's interleaved complex transforms, out of place, in the engine's
        convolution. The engine's multiply-accumulate works on split arrays, so the window's
        spectrum is split into the delay line as it is stored (where the engine copies it) and
        the sums are interleaved again for the inverse. Every plan is made for, and executed
        on, its own arrays. */
    class FftwConvolver
    {
    public:
        FftwConvolver()
            : spectraRe ((size_t) points * rows), spectraIm ((size_t) points * rows), window ((size_t) points),
              sumRe ((size_t) points), sumIm ((size_t) points), fadeRe ((size_t) points), fadeIm ((size_t) points),
              timeIn ((size_t) points), spectrum ((size_t) points), sumSpectrum ((size_t) points), timeOut ((size_t) points),
              plans (fftwf_plan_dft_1d (points, asFftw (timeIn.data), asFftw (spectrum.data), FFTW_FORWARD, FFTW_MEASURE),
                     fftwf_plan_dft_1d (points, asFftw (sumSpectrum.data), asFftw (timeOut.data), FFTW_BACKWARD, FFTW_MEASURE))
        {
            // Planning with FFTW_MEASURE writes over the arrays.
            std::fill_n (timeIn.data, points, Complex());
            std::fill_n (sumSpectrum.data, points, Complex());
        }

        void forward() { fftwf_execute (plans.forward); }
        void inverse() { fftwf_execute (plans.inverse); }

        void processBlock (const float* input, const KernelSlot& active, const KernelSlot* incoming, float* activeOut, float* fadeOut)
        {
            std::copy (window.begin() + block, window.end(), window.begin());
            std::copy (input, input + block, window.begin() + block);
            for (int i = 0; i < points; ++i)
                timeIn.data[i] = Complex (window[(size_t) i], 0.0f);
            fftwf_execute (plans.forward);

            const auto row = (std::ptrdiff_t) newest * points;
            for (int i = 0; i < points; ++i)
            {
                spectraRe[(size_t) (row + i)] = spectrum.data[i].real();
                spectraIm[(size_t) (row + i)] = spectrum.data[i].imag();
            }

            if (incoming == nullptr)
            {
                PartitionedConvolver::multiplyAccumulate (active, spectraRe.data(), spectraIm.data(), newest, sumRe.data(), sumIm.data());
            }
            else
            {
                PartitionedConvolver::multiplyAccumulateBoth (active, *incoming, spectraRe.data(), spectraIm.data(), newest,
                                                              sumRe.data(), sumIm.data(), fadeRe.data(), fadeIm.data());
                transformBack (fadeRe.data(), fadeIm.data(), fadeOut);
            }

            transformBack (sumRe.data(), sumIm.data(), activeOut);

            newest = (newest + 1) % rows;
        }

    private:
        void transformBack (const float* re, const float* im, float* out)
        {
            interleave (re, im, points, sumSpectrum.data);
            fftwf_execute (plans.inverse);
            keepLastBlock (timeOut.data, out);
        }

        std::vector<float> spectraRe, spectraIm, window, sumRe, sumIm, fadeRe, fadeIm;
        FftwArray<Complex> timeIn, spectrum, sumSpectrum, timeOut;
        Plans plans;
        int newest = 0;
    };

    /** The same convolution on FFTW's real-to-complex transforms: 1025 bins per spectrum, and
        the engine's inner loops over those (a crossfade reads each window's spectrum once for
        both kernels here too); everything else as in FftwConvolver. */
    class FftwRealConvolver
    {
    public:
        FftwRealConvolver()
            : spectraRe ((size_t) realBins * rows), spectraIm ((size_t) realBins * rows),
              sumRe ((size_t) realBins), sumIm ((size_t) realBins), fadeRe ((size_t) realBins), fadeIm ((size_t) realBins),
              window ((size_t) points), spectrum ((size_t) realBins), sumSpectrum ((size_t) realBins), timeOut ((size_t) points),
              plans (fftwf_plan_dft_r2c_1d (points, window.data, asFftw (spectrum.data), FFTW_MEASURE),
                     fftwf_plan_dft_c2r_1d (points, asFftw (sumSpectrum.data), timeOut.data, FFTW_MEASURE))
        {
            std::fill_n (window.data, points, 0.0f);
            std::fill_n (sumSpectrum.data, realBins, Complex());
        }

        void forward() { fftwf_execute (plans.forward); }
        void inverse() { fftwf_execute (plans.inverse); }

        void processBlock (const float* input, const KernelSlot& active, const KernelSlot* incoming, float* activeOut, float* fadeOut)
        {
            std::copy (window.data + block, window.data + points, window.data);
            std::copy (input, input + block, window.data + block);
            fftwf_execute (plans.forward);

            const auto row = (size_t) newest * realBins;
            for (int i = 0; i < realBins; ++i)
            {
                spectraRe[row + (size_t) i] = spectrum.data[i].real();
                spectraIm[row + (size_t) i] = spectrum.data[i].imag();
            }

            multiplyAccumulate (active, incoming);

            if (incoming != nullptr)
                transformBack (fadeRe.data(), fadeIm.data(), fadeOut);

            transformBack (sumRe.data(), sumIm.data(), activeOut);

            newest = (newest + 1) % rows;
        }

    private:
        void multiplyAccumulate (const KernelSlot& active, const KernelSlot* incoming)
        {
            std::fill (sumRe.begin(), sumRe.end(), 0.0f);
            std::fill (sumIm.begin(), sumIm.end(), 0.0f);

            if (incoming != nullptr)
            {
                std::fill (fadeRe.begin(), fadeRe.end(), 0.0f);
                std::fill (fadeIm.begin(), fadeIm.end(), 0.0f);
            }

            for (int p = 0; p < active.partitions; ++p)
            {
                const size_t kernelAt = (size_t) p * points;
                const size_t historyAt = (size_t) ((newest - p + rows) % rows) * realBins;

                // The first 1024 bins apart from the last one: a count that the vector width
                // does not divide leaves a loop unvectorised at -O2, as the engine's never is.
                accumulateBins<0, realBins - 1> (active, incoming, kernelAt, historyAt);
                accumulateBins<realBins - 1, 1> (active, incoming, kernelAt, historyAt);
            }
        }

        template <int from, int count>
        void accumulateBins (const KernelSlot& active, const KernelSlot* incoming, size_t kernelAt, size_t historyAt)
        {
            const float* xRe = spectraRe.data() + historyAt + from;
            const float* xIm = spectraIm.data() + historyAt + from;
            const size_t h = kernelAt + from;

            if (incoming == nullptr)
                brindle::accumulateProducts (active.re.data() + h, active.im.data() + h, xRe, xIm,
                                             sumRe.data() + from, sumIm.data() + from, count);
            else
                brindle::accumulateProductsOfBoth (active.re.data() + h, active.im.data() + h,
                                                   incoming->re.data() + h, incoming->im.data() + h, xRe, xIm,
                                                   sumRe.data() + from, sumIm.data() + from, fadeRe.data() + from, fadeIm.data() + from, count);
        }

        void transformBack (const float* re, const float* im, float* out)
        {
            interleave (re, im, realBins, sumSpectrum.data);
            fftwf_execute (plans.inverse);
            keepLastBlock (timeOut.data, out);
        }

        std::vector<float> spectraRe, spectraIm, sumRe, sumIm, fadeRe, fadeIm;
        FftwArray<float> window;
        FftwArray<Complex> spectrum, sumSpectrum;
        FftwArray<float> timeOut;
        Plans plans;
        int newest = 0;
    };

    float largestOf (const std::vector<float>& x)
    {
        float largest = 0.0f;
        for (auto v : x)
            largest = std::max (largest, std::abs (v));
        return largest;
    }

    float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        float largest = 0.0f;
        for (size_t i = 0; i < a.size(); ++i)
            largest = std::max (largest, std::abs (a[i] - b[i]));
        return largest;
    }

    // The largest difference seen between a reference's output and the engine's, relative to
    // the engine's largest sample.
    float agreement = 0.0f;

    struct Step
    {
        double engine, fftw, fftwReal;
    };

    // Both channels' block step, each channel with its own convolver and slots.
    Step blockStep (int partitions, bool crossfade, std::mt19937& random)
    {
        KernelSlot active[2], incoming[2];
        for (int c = 0; c < 2; ++c)
        {
            fillSlot (active[c], partitions, random);
            fillSlot (incoming[c], partitions, random);
        }

        std::vector<float> input ((size_t) block), out ((size_t) block), fadeOut ((size_t) block);
        std::uniform_real_distribution<float> value (-1.0f, 1.0f);
        for (auto& x : input)
            x = value (random);

        auto engines = std::make_unique<PartitionedConvolver[]> (2);
        auto references = std::make_unique<FftwConvolver[]> (2);
        auto realReferences = std::make_unique<FftwRealConvolver[]> (2);
        for (int c = 0; c < 2; ++c)
            engines[c].prepare();

        // The references compute what the engine does: its output, block after block.
        {
            PartitionedConvolver engine;
            engine.prepare();
            auto reference = std::make_unique<FftwConvolver>();
            auto realReference = std::make_unique<FftwRealConvolver>();
            std::vector<float> expected ((size_t) block), expectedFade ((size_t) block);

            for (int b = 0; b < 3; ++b)
            {
                engine.processBlock (input.data(), active[0], crossfade ? &incoming[0] : nullptr, expected.data(), expectedFade.data());
                reference->processBlock (input.data(), active[0], crossfade ? &incoming[0] : nullptr, out.data(), fadeOut.data());
                const auto complexOff = std::max (largestDifference (expected, out), crossfade ? largestDifference (expectedFade, fadeOut) : 0.0f);
                realReference->processBlock (input.data(), active[0], crossfade ? &incoming[0] : nullptr, out.data(), fadeOut.data());
                const auto realOff = std::max (largestDifference (expected, out), crossfade ? largestDifference (expectedFade, fadeOut) : 0.0f);
                agreement = std::max ({ agreement, complexOff / largestOf (expected), realOff / largestOf (expected) });
            }
        }

        const auto both = [&] (auto& convolvers)
        {
            return [&] {
                for (int c = 0; c < 2; ++c)
                    convolvers[c].processBlock (input.data(), active[c], crossfade ? &incoming[c] : nullptr, out.data(), fadeOut.data());
            };
        };

        const auto times = microsecondsPerCall ({ both (engines), both (references), both (realReferences) }, 200);
        return { times[0], times[1], times[2] };
    }

    void transformsAlone (std::mt19937& random)
    {
        PartitionedConvolver convolver;
        convolver.prepare();
        const auto& fft = convolver.getFft();
        FftwConvolver reference;
        FftwRealConvolver realReference;

        std::vector<float> re ((size_t) points), im ((size_t) points);
        std::uniform_real_distribution<float> value (-1.0f, 1.0f);
        for (int i = 0; i < points; ++i)
        {
            re[(size_t) i] = value (random);
            im[(size_t) i] = value (random);
        }

        const auto forward = microsecondsPerCall ({ [&] { fft.forward (re.data(), im.data()); }, [&] { reference.forward(); },
                                                    [&] { realReference.forward(); } }, 2000);
        const auto inverse = microsecondsPerCall ({ [&] { fft.inverse (re.data(), im.data()); }, [&] { reference.inverse(); },
                                                    [&] { realReference.inverse(); } }, 2000);

        std::printf ("2048-point transform      engine us   FFTW us   ratio   FFTW real us   ratio\n");
        std::printf ("  forward                 %9.2f %9.2f %7.2f   %12.2f %7.2f\n", forward[0], forward[1], forward[0] / forward[1],
                     forward[2], forward[0] / forward[2]);
        std::printf ("  inverse (with 1/N)      %9.2f %9.2f %7.2f   %12.2f %7.2f\n\n", inverse[0], inverse[1], inverse[0] / inverse[1],
                     inverse[2], inverse[0] / inverse[2]);
    }
}

int main()
{
    std::mt19937 random (20240615);
    std::printf ("FFTW: complex transforms, interleaved, out of place (all 2048 bins, as the engine keeps);\n"
                 "FFTW real: real-to-complex and back (the 1025 bins real data needs)\n\n");
    transformsAlone (random);

    const double blockPeriodUs = block / sampleRate * 1e6;
    std::printf ("block step, both channels       engine us   FFTW us   ratio   limit 1.6   from the aim 1.3   share of a core at 48 kHz"
                 "   FFTW real us   ratio\n");

    struct Tier { const char* name; int partitions; };
    const Tier tiers[] = { { "low    (4096 taps)", 4 }, { "medium (16384 taps)", 16 }, { "high   (65536 taps)", 64 } };

    bool withinLimit = true;
    for (const auto& tier : tiers)
    {
        for (bool crossfade : { false, true })
        {
            const auto step = blockStep (tier.partitions, crossfade, random);
            const double ratio = step.engine / step.fftw;
            withinLimit = withinLimit && ratio <= 1.6;
            std::printf ("  %s%s %9.2f %9.2f %7.2f   %-9s   %+5.2f (%s)   %6.3f %%                   %12.2f %7.2f\n",
                         tier.name, crossfade ? ", crossfade" : "           ",
                         step.engine, step.fftw, ratio, ratio <= 1.6 ? "within" : "OVER",
                         ratio - 1.3, ratio <= 1.3 ? "met" : "above", 100.0 * step.engine / blockPeriodUs,
                         step.fftwReal, step.engine / step.fftwReal);
        }
    }

    std::printf ("\n(one block is %.1f us of audio; the share is the block step's time over that)\n", blockPeriodUs);
    std::printf ("every block step within 1.6x FFTW: %s\n", withinLimit ? "yes" : "NO");
    std::printf ("both references give the engine's output, to %.1e of its largest sample\n", (double) agreement);
    return 0;
}
