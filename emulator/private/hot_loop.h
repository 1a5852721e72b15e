// The per-sample and per-step loops of the sound path are built twice on x86-64: for the
// baseline instruction set and for AVX2, and the processor's own choice is made once when the
// program starts (GCC's target_clones, through the dynamic loader's ifunc). Both round every
// operation as the source says: AVX2 does not bring fused multiply-add with it (that is
// -mfma), and the sound path is built with -ffp-contract=off besides, so that a render is the
// same bytes on every machine. Elsewhere (the web build, clang's builds) one version.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define ZIRPA_HOT_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define ZIRPA_HOT_LOOP
#endif
