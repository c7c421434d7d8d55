/* Aims: the waveform module's one entry point and its parameter record. Wavelark draws a
 * scrolling picture of the last seconds of an audio library channel into images of a given size
 * and colours, on a thread of its own, and hands every finished image to the caller's frame
 * callback; it asks the colour callback for the two waveform colours before each frame and stops
 * when the frame callback returns -1.
 *
 * Images: the frame callback's argument is a `QImage *` made with new (Format_RGB32: opaque, the
 * record's width and height); the callback owns it from then on. The argument is 0 for a frame
 * that has no image.
 */
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

/* Frame callback: a finished image (or 0) -> 0 to go on, -1 (0xFFFFFFFF) to stop. */
typedef int32_t (*WAVELARK_FRAMEPROC)(uintptr_t image);
/* Colour callback: three values that are not used, then the two waveform colours (ARGB) to
 * fill; the result is not used. */
typedef int32_t (*WAVELARK_COLORPROC)(uintptr_t, uintptr_t, uintptr_t, uint32_t *color1, uint32_t *color2);

/* Drawing modes (offset 80). */
#define WAVELARK_MODE_POWER 0      /* peak and RMS bars from the bottom */
#define WAVELARK_MODE_PCM 3        /* minimum to maximum of the mono mix around the centre */
#define WAVELARK_MODE_PCM_AVERAGE 6 /* minimum to maximum, the mean magnitude over it */
#define WAVELARK_MODE_PCM_STEREO 9 /* left channel above, right channel below */

/* The parameter record: 176 bytes, little-endian; every byte not named here is zero. */
typedef struct WAVELARK_REALTIME {
  uint64_t Reserved0;        /*   0: 0 */
  uint32_t Channel;          /*   8: audio library channel to draw (a decoding channel) */
  uint32_t Reserved12;       /*  12 */
  uint64_t Reserved16;       /*  16: 0 */
  uint32_t Width;            /*  24: image width in pixels */
  uint32_t Height;           /*  28: image height in pixels */
  uint32_t Color1;           /*  32: waveform colour (ARGB), replaced by the colour callback */
  uint32_t Color2;           /*  36: second waveform colour (ARGB), likewise */
  uint32_t BackColor;        /*  40: background (ARGB) */
  uint32_t Reserved44;       /*  44 */
  uint32_t CursorColor;      /*  48: 0xFF000000 (no cursor is drawn) */
  uint32_t MarkerColor;      /*  52: 0xFF000000 (no markers are drawn) */
  uint32_t FrameColor;       /*  56: 0xFF000000 (no frame is drawn) */
  uint32_t Reserved60;       /*  60 */
  uint64_t Reserved64;       /*  64: 0 */
  uint32_t Scrolling;        /*  72: 1: the newest data enters at the right edge */
  uint32_t Mirrored;         /*  76: 0: not mirrored */
  uint32_t Mode;             /*  80: WAVELARK_MODE_* */
  uint32_t CentreLine;       /*  84: 1: draw the zero line in the second colour */
  uint32_t Reversed;         /*  88: 0 */
  float VerticalZoom;        /*  92: 1.0: full scale fills the height */
  uint64_t Reserved96;       /*  96: 0 */
  uint64_t HistoryFrames;    /* 104: sample frames across the picture (rate x 10: ten seconds) */
  float TimeZoom;            /* 112: 1.0 */
  uint32_t ColumnResolution; /* 116: width x 2: aggregates kept per picture (two per column) */
  uint32_t Reserved120;      /* 120 */
  uint32_t OutputDevice;     /* 124: WASAPI output device + 1 whose buffered data is not heard yet; 0: none */
  uint32_t Reserved128[2];   /* 128 */
  uint64_t Reserved136;      /* 136: 0 */
  uint64_t FrameProc;        /* 144: WAVELARK_FRAMEPROC */
  uint64_t Reserved152;      /* 152 */
  uint64_t ColorProc;        /* 160: WAVELARK_COLORPROC */
  uint64_t Reserved168;      /* 168: 0 */
} WAVELARK_REALTIME;

/* Starts drawing. 0 on success; otherwise 1 no record, 2 bad size or history, 3 no frame
 * callback, 4 the channel does not exist, 5 the drawing thread could not start. */
int32_t Wavelark_CreateRealTime(const WAVELARK_REALTIME *params);

} /* extern "C" */

static_assert(sizeof(WAVELARK_REALTIME) == 176, "the record is 176 bytes");
static_assert(offsetof(WAVELARK_REALTIME, Channel) == 8);
static_assert(offsetof(WAVELARK_REALTIME, Width) == 24);
static_assert(offsetof(WAVELARK_REALTIME, Color1) == 32);
static_assert(offsetof(WAVELARK_REALTIME, CursorColor) == 48);
static_assert(offsetof(WAVELARK_REALTIME, Scrolling) == 72);
static_assert(offsetof(WAVELARK_REALTIME, Mode) == 80);
static_assert(offsetof(WAVELARK_REALTIME, VerticalZoom) == 92);
static_assert(offsetof(WAVELARK_REALTIME, HistoryFrames) == 104);
static_assert(offsetof(WAVELARK_REALTIME, TimeZoom) == 112);
static_assert(offsetof(WAVELARK_REALTIME, ColumnResolution) == 116);
static_assert(offsetof(WAVELARK_REALTIME, OutputDevice) == 124);
static_assert(offsetof(WAVELARK_REALTIME, FrameProc) == 144);
static_assert(offsetof(WAVELARK_REALTIME, ColorProc) == 160);
