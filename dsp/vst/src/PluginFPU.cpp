// Aims: reading and setting the x87 control word.
#include "velmora/dsp/vst/PluginFPU.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace velmora {

// Reads and sets the x87 control word with inline assembly; on other processors reading gives 0
// and setting does nothing.
uint16_t GetFPUControlWord() {
#if defined(__x86_64__) || defined(__i386__)
  uint16_t word = 0;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
#else
  return 0;
#endif
}

void SetFPUControlWord(uint16_t word) {
#if defined(__x86_64__) || defined(__i386__)
  __asm__ volatile("fldcw %0" : : "m"(word));
  // 0x133F has all six low mask bits set, so it also sets the SSE mask bits 0x1F80.
  if ((word & 0x3F) == 0x3F)
    _mm_setcsr(_mm_getcsr() | 0x1F80u);
#else
  (void)word;
#endif
}

} // namespace velmora
