// Aims: the program-wide hook table.
#include "velmora/engine/EngineHooks.h"

namespace velmora {

TEngineHooks &EngineHooks() {
  static TEngineHooks hooks;
  return hooks;
}

} // namespace velmora
