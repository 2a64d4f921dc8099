#pragma once

namespace nam
{
    // What the processor and the operating system support, for choosing kernels at run time.
    // False on anything but x86-64.
    bool cpuHasAvx2Fma();
    bool cpuHasAvx512f(); // AVX-512 Foundation, with the ZMM state saved by the OS
} // namespace nam
