/*
 * Reports at run time whether the x86-64 processor and the operating system support AVX2 with FMA,
 * and AVX-512F. Under MSVC the answer comes from CPUID and XGETBV. It is computed once, in a
 * function-local static that C++ initialises thread-safely on the first call. Under GCC or Clang
 * the compiler's builtins answer each call, and on other targets both answers are false. AVX-512F
 * is reported only together with AVX2/FMA.
 */
#include "nam/cpu_features.h"

#if defined(_MSC_VER) && ! defined(__clang__) && defined(_M_X64)
    #include <intrin.h>
#endif

namespace nam
{
#if defined(_MSC_VER) && ! defined(__clang__) && defined(_M_X64)
    namespace
    {
        struct CpuInfo
        {
            bool avx2Fma = false, avx512f = false;

            CpuInfo()
            {
                int regs[4] {};
                __cpuid (regs, 0);
                // Leaf 7 is queried only when the highest supported leaf reaches it; otherwise
                // both flags stay false.
                if (regs[0] < 7)
                    return;
                __cpuid (regs, 1);
                const bool fma = (regs[2] & (1 << 12)) != 0;
                const bool osxsave = (regs[2] & (1 << 27)) != 0;
                const bool avx = (regs[2] & (1 << 28)) != 0;
                if (! (fma && osxsave && avx))
                    return;
                // XGETBV runs only after OSXSAVE has been seen, since without it the instruction
                // is not available.
                const auto xcr0 = _xgetbv (0);
                __cpuidex (regs, 7, 0);
                avx2Fma = (xcr0 & 0x6) == 0x6 && (regs[1] & (1 << 5)) != 0;
                avx512f = avx2Fma && (xcr0 & 0xe6) == 0xe6 && (regs[1] & (1 << 16)) != 0;
            }
        };

        const CpuInfo& cpuInfo()
        {
            static const CpuInfo info;
            return info;
        }
    } // namespace

    bool cpuHasAvx2Fma() { return cpuInfo().avx2Fma; }
    bool cpuHasAvx512f() { return cpuInfo().avx512f; }

#elif (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
    // GCC's and Clang's checks include the operating system's support of the register state.
    bool cpuHasAvx2Fma()
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }

    bool cpuHasAvx512f()
    {
        __builtin_cpu_init();
        return cpuHasAvx2Fma() && __builtin_cpu_supports ("avx512f");
    }

#else
    bool cpuHasAvx2Fma() { return false; }
    bool cpuHasAvx512f() { return false; }
#endif
} // namespace nam
