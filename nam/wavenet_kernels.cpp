/*
 * Chooses which block kernels a newly built model runs. A process-wide atomic choice, set by
 * setChoice, is combined with a cap read once from the environment, and the candidate sets are
 * tried from AVX-512 down to AVX2 + FMA. A set is used only if the processor reports the feature
 * and the build provides that set, and the portable set is the final fallback.
 */
#include "nam/wavenet_kernels.h"

#include "nam/cpu_features.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace nam
{
    namespace wavenet
    {
        namespace kernels
        {
            namespace
            {
                // Starts as automatic, so until setChoice is called the environment cap alone
                // decides.
                std::atomic<Choice> currentChoice { Choice::automatic };

                // ORNVESK_NAM_KERNELS=avx2 or =portable caps the automatic choice (for measuring and
                // for ruling the fast paths out when chasing a fault).
                Choice environmentCap()
                {
                    const char* value = std::getenv ("ORNVESK_NAM_KERNELS");
                    if (value != nullptr && std::strcmp (value, "portable") == 0)
                        return Choice::portable;
                    if (value != nullptr && std::strcmp (value, "avx2") == 0)
                        return Choice::avx2;
                    return Choice::automatic;
                }
            } // namespace

            void setChoice (Choice choice) { currentChoice.store (choice); }

            const KernelSet& selectKernels()
            {
                // A function-local static, so the variable is read once, on the first call, and
                // later changes to the environment have no effect.
                static const Choice cap = environmentCap();
                auto choice = currentChoice.load();
                // Only automatic gives way to the cap, so an explicit setChoice wins:
                // setChoice(portable) with the variable set to avx2 gives portable.
                if (choice == Choice::automatic)
                    choice = cap;

                // AVX-512 is tried only under automatic, so a choice or cap of avx2 skips it even
                // where the processor has it.
                if (choice == Choice::automatic && cpuHasAvx512f())
                    if (const auto* set = avx512Kernels())
                        return *set;
                if ((choice == Choice::automatic || choice == Choice::avx2) && cpuHasAvx2Fma())
                    if (const auto* set = avx2Kernels())
                        return *set;
                return portableKernels();
            }
        } // namespace kernels
    } // namespace wavenet
} // namespace nam
