// The entry that encoder add-ons (the AAC module) call to start a Codec of their own on a
// channel, so that its handle works with BASS_Encode_Stop and BASS_Encode_IsActive like every
// other encoder. A null factory stands for an option string that the add-on refused.
#pragma once

#include "audiolib/encoder.h"
#include "encode/codec.h"

extern "C" AUDIOLIB_API HENCODE audiolib_encode_start_codec(uint32_t channel, uint32_t flags, const char *file,
                                                            audiolib::encode::CodecFactory *factory);
