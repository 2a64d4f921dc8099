/*
 * Picks the kernel a converter runs and sends each call to it. chooseKernel takes the lower of the
 * caller's limit and the ORNVESK_SINC_KERNELS cap, then the fastest kernel within that limit that
 * the processor reports it can run, falling back to portable. produceOutputs then switches on that
 * choice.
 */
#include "engine/SincResamplerKernels.h"

#include "nam/cpu_features.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vevodovaru::sinc
{
    namespace
    {
        // ORNVESK_SINC_KERNELS=portable or =avx2 caps the choice (for measuring, and for ruling
        // the vector code out when chasing a fault).
        int environmentLimit() noexcept
        {
            const char* value = std::getenv ("ORNVESK_SINC_KERNELS");
            if (value != nullptr && std::strcmp (value, "portable") == 0)
                return (int) SincResampler::Kernel::portable;
            if (value != nullptr && std::strcmp (value, "avx2") == 0)
                return (int) SincResampler::Kernel::avx2;
            // Unset, or set to any other value, the variable leaves no cap.
            return (int) SincResampler::Kernel::avx512;
        }
    }

    SincResampler::Kernel chooseKernel (SincResampler::Kernel wanted) noexcept
    {
        // Read once, on the first call, so a later change to the variable has no effect.
        static const int cap = environmentLimit();
        // The comparisons below treat a larger enum value as a faster kernel; for example, wanted
        // avx512 with the variable set to avx2 gives limit avx2.
        const int limit = std::min (cap, (int) wanted);

       #if ORNVESK_SINC_X86_KERNELS
        if (limit >= (int) SincResampler::Kernel::avx512 && nam::cpuHasAvx512f())
            return SincResampler::Kernel::avx512;
        if (limit >= (int) SincResampler::Kernel::avx2 && nam::cpuHasAvx2Fma())
            return SincResampler::Kernel::avx2;
       #else
        (void) limit;
       #endif
        return SincResampler::Kernel::portable;
    }

    int produceOutputs (SincResampler::Kernel kernel, const Stream& s, double& readPos, float* output, int maxOutput) noexcept
    {
        switch (kernel)
        {
           #if ORNVESK_SINC_X86_KERNELS
            case SincResampler::Kernel::avx512: return produceAvx512 (s, readPos, output, maxOutput);
            case SincResampler::Kernel::avx2:   return produceAvx2 (s, readPos, output, maxOutput);
           #endif
            // A kernel not built here (non-x86 or another compiler) falls through to the portable
            // loop.
            default:                            return producePortable (s, readPos, output, maxOutput);
        }
    }
}
