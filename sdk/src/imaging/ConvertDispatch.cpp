// Which kernel this processor runs, decided once from its feature flags.
#include "imaging/ConvertKernels.h"

namespace zynsdk::imaging {

bool KernelSupported(Kernel kernel) {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    __builtin_cpu_init();
    switch (kernel) {
        case Kernel::Reference:
            return true;
        case Kernel::SSSE3:
            return __builtin_cpu_supports("ssse3");
        case Kernel::AVX2:
            return __builtin_cpu_supports("avx2");
    }
    // Reached only by a value outside the enum.
    return false;
#else
    return kernel == Kernel::Reference;
#endif
}

Kernel BestKernel() {
    // Tried from widest to narrowest, since a processor with AVX2 would pass the SSSE3 test too.
    static const Kernel best = KernelSupported(Kernel::AVX2)    ? Kernel::AVX2
                               : KernelSupported(Kernel::SSSE3) ? Kernel::SSSE3
                                                                : Kernel::Reference;
    return best;
}

// The kernel is not checked against the processor here, so pass one that KernelSupported accepts.
// A kernel that declines returns false with nothing written, and the reference then does the whole
// band.
void ConvertWith(Kernel kernel, const ConvertJob& job, uint32_t y0, uint32_t y1) {
    bool done = false;
    if (kernel == Kernel::AVX2) done = ConvertAVX2(job, y0, y1);
    if (kernel == Kernel::SSSE3) done = ConvertSSSE3(job, y0, y1);
    if (!done) ConvertReference(job, y0, y1);
}

}  // namespace zynsdk::imaging
