// The processor test that chooses the software ground-texture code path.
#pragma once

extern int cpu_has_mmx;

// Sets cpu_has_mmx from CPUID leaf 1 (EDX bit 23).
void cpu_detect_mmx();
