// Aims: small VST 2 plugins of our own for the tests, one source built in several variants:
//   TEST_PLUGIN_CRASH   the entry point dereferences a null pointer;
//   TEST_PLUGIN_EXIT    the entry point ends the process with exit(0);
//   TEST_PLUGIN_HANG    the entry point never returns;
//   TEST_PLUGIN_CRASH_AT_NAME  loads well, then crashes when asked for its name;
//   otherwise a well-behaved effect named TEST_PLUGIN_NAME by TEST_PLUGIN_VENDOR with
//   TEST_PLUGIN_PARAMS parameters (all 0.25 at start), two inputs and outputs that pass audio
//   through, three programs, and an editor of TEST_PLUGIN_EDITOR_W × TEST_PLUGIN_EDITOR_H
//   drawn as an X11 child window of the host's window. Like some real plugins it changes the
//   floating-point state of the thread that loads it (flush-to-zero) and of the thread that
//   sets a parameter (the "invalid" exception unmasked); the SSE control word its processing
//   last ran with is answered by the vendor-specific opcode.
// The ABI structures are the tests' own minimal copy of the published layout.
#include <X11/Xlib.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifndef TEST_PLUGIN_NAME
#define TEST_PLUGIN_NAME "Reverb"
#endif
#ifndef TEST_PLUGIN_VENDOR
#define TEST_PLUGIN_VENDOR "Acme"
#endif
#ifndef TEST_PLUGIN_PARAMS
#define TEST_PLUGIN_PARAMS 10
#endif
#ifndef TEST_PLUGIN_EDITOR_W
#define TEST_PLUGIN_EDITOR_W 400
#endif
#ifndef TEST_PLUGIN_EDITOR_H
#define TEST_PLUGIN_EDITOR_H 300
#endif

namespace {

struct Effect;
using Host = intptr_t (*)(Effect *, int32_t, int32_t, intptr_t, void *, float);
struct Effect {
    int32_t magic;
    intptr_t (*dispatcher)(Effect *, int32_t, int32_t, intptr_t, void *, float);
    void (*process)(Effect *, float **, float **, int32_t);
    void (*setParameter)(Effect *, int32_t, float);
    float (*getParameter)(Effect *, int32_t);
    int32_t numPrograms, numParams, numInputs, numOutputs, flags;
    intptr_t resvd1, resvd2;
    int32_t initialDelay, realQualities, offQualities;
    float ioRatio;
    void *object, *user;
    int32_t uniqueID, version;
    void (*processReplacing)(Effect *, float **, float **, int32_t);
    void (*processDoubleReplacing)(Effect *, double **, double **, int32_t);
    char future[56];
};
struct Rect {
    int16_t top, left, bottom, right;
};

struct Instance {
    Effect effect{};
    float params[TEST_PLUGIN_PARAMS > 0 ? TEST_PLUGIN_PARAMS : 1];
    int program = 0;
    Rect rect{0, 0, TEST_PLUGIN_EDITOR_H, TEST_PLUGIN_EDITOR_W};
    Display *display = nullptr;
    Window window = 0;
};

Instance *self(Effect *e) { return static_cast<Instance *>(e->object); }

unsigned int processCsr = 0; // SSE control word during the last processReplacing

void copy(void *ptr, const char *text) { std::strcpy(static_cast<char *>(ptr), text); }

intptr_t dispatch(Effect *e, int32_t opcode, int32_t index, intptr_t value, void *ptr, float)
{
    Instance *in = self(e);
    static const char *const programs[] = {"  Small Room ", "Large Hall", "Plate"};
    switch (opcode) {
    case 1: // close
        delete in;
        return 1;
    case 2:
        in->program = int(value);
        return 0;
    case 3:
        return in->program;
    case 5:
        copy(ptr, programs[in->program]);
        return 1;
    case 29:
        if (index < 0 || index > 2)
            return 0;
        copy(ptr, programs[index]);
        return 1;
    case 13:
        *static_cast<Rect **>(ptr) = &in->rect;
        return 1;
    case 14: { // editor open: a child window of the host's, light grey
        in->display = XOpenDisplay(nullptr);
        if (!in->display)
            return 0;
        in->window = XCreateSimpleWindow(in->display, Window(reinterpret_cast<uintptr_t>(ptr)), 0, 0,
                                         TEST_PLUGIN_EDITOR_W, TEST_PLUGIN_EDITOR_H, 0, 0, 0xC0C0C0);
        XMapWindow(in->display, in->window);
        XFlush(in->display);
        return 1;
    }
    case 15:
        if (in->display) {
            XDestroyWindow(in->display, in->window);
            XCloseDisplay(in->display);
            in->display = nullptr;
        }
        return 0;
    case 45:
#if defined(TEST_PLUGIN_CRASH_AT_NAME)
        *static_cast<volatile int *>(nullptr) = 1;
#endif
        copy(ptr, TEST_PLUGIN_NAME);
        return 1;
    case 47:
        copy(ptr, TEST_PLUGIN_VENDOR);
        return 1;
    case 48:
        copy(ptr, "Test Product");
        return 1;
    case 58:
        return 2400;
    case 50: // vendor-specific: what the audio thread's floating-point state was
        return intptr_t(processCsr);
    default:
        return 0;
    }
}

void setParameter(Effect *e, int32_t i, float v)
{
    _mm_setcsr(_mm_getcsr() & ~0x0080u); // unmasks "invalid" on the caller's thread
    if (i >= 0 && i < TEST_PLUGIN_PARAMS)
        self(e)->params[i] = v;
}
float getParameter(Effect *e, int32_t i) { return i >= 0 && i < TEST_PLUGIN_PARAMS ? self(e)->params[i] : 0.0f; }

void processReplacing(Effect *, float **in, float **out, int32_t n)
{
    processCsr = _mm_getcsr();
    for (int c = 0; c < 2; ++c)
        std::memcpy(out[c], in[c], size_t(n) * sizeof(float));
}

} // namespace

extern "C" __attribute__((visibility("default"))) Effect *VSTPluginMain(Host)
{
#if defined(TEST_PLUGIN_CRASH)
    volatile int *nowhere = nullptr;
    *nowhere = 1;
#elif defined(TEST_PLUGIN_EXIT)
    std::exit(0);
#elif defined(TEST_PLUGIN_HANG)
    for (;;)
        pause();
#endif
    _mm_setcsr(_mm_getcsr() | 0x8040u); // flush-to-zero on the loading thread
    auto *in = new Instance();
    for (float &p : in->params)
        p = 0.25f;
    Effect &e = in->effect;
    e.magic = 0x56737450;
    e.dispatcher = dispatch;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.numPrograms = 3;
    e.numParams = TEST_PLUGIN_PARAMS;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.flags = 1 | 16; // editor, replacing
    e.object = in;
    e.uniqueID = 0x54657374;
    e.version = 1;
    e.processReplacing = processReplacing;
    return &e;
}
