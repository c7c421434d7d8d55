/* audiolib: the whole public interface. */
#ifndef AUDIOLIB_AUDIOLIB_H
#define AUDIOLIB_AUDIOLIB_H

#include "audiolib/core.h"
#include "audiolib/fx.h"
#include "audiolib/mixer.h"
#include "audiolib/wasapi.h"
#include "audiolib/asio.h"
#include "audiolib/encoder.h"
#include "audiolib/vst.h"

#endif
