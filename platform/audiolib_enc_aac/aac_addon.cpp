// The optional AAC add-on of the audio layer: ADTS AAC files written with FFmpeg's AAC
// encoder. The module exports BASS_Encode_AAC_StartFile; it reads the option string like
// "--vbr 0 --bitrate 256000" and hands its codec to the layer, which attaches it to the
// channel, so that its handle works with BASS_Encode_Stop and BASS_Encode_IsActive.
//
// The layer keeps codecs of this module alive until they are stopped; the module must stay
// loaded as long as one of its encoders exists (the program unloads it after BASS_Free).
#include "aac_codec.h"
#include "audiolib/encoder.h"
#include "encode/addon_api.h"

extern "C" AUDIOLIB_API HENCODE BASS_Encode_AAC_StartFile(uint32_t channel, const char *options, uint32_t flags,
                                                          const char *file)
{
    std::string error;
    auto factory = audiolib::encode::makeAacFactory(options ? options : "", error);
    return audiolib_encode_start_codec(channel, flags, file, factory.get());
}
