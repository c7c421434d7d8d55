// Aims: the floating-point control word the program sets before plugin code runs from the
// user-interface thread (applying, editor embedding): every exception masked.
#pragma once

#include <cstdint>

namespace velmora {

inline constexpr uint16_t PluginFPUControlWord = 0x133F;

// The x87 control word (0 where there is no x87 unit).
uint16_t GetFPUControlWord();
// Sets the x87 control word and masks every SSE exception as well.
void SetFPUControlWord(uint16_t word);

// Saves the control word, sets PluginFPUControlWord, restores the saved word when it ends.
class TPluginFPUScope {
public:
  TPluginFPUScope() : FSaved(GetFPUControlWord()) { SetFPUControlWord(PluginFPUControlWord); }
  ~TPluginFPUScope() { SetFPUControlWord(FSaved); }
  TPluginFPUScope(const TPluginFPUScope &) = delete;
  TPluginFPUScope &operator=(const TPluginFPUScope &) = delete;

private:
  uint16_t FSaved;
};

} // namespace velmora
