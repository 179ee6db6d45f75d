/*
 * Raises a zero-initialised flag when CPUID reports the feature; on other processors it stays 0.
 */
#include "core/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

int cpu_has_mmx;

void cpu_detect_mmx() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax, ebx, ecx, edx;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & (1u << 23)))
    cpu_has_mmx = 1;
#endif
}
