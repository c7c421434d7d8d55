// Aims: the plugin probe program, run by discovery once per plugin file in a process of its
// own, so that a plugin that crashes, hangs or ends the process while it loads or describes
// itself takes only this probe down. It loads the file without a channel, reads its
// description (with the editor size the plugin reports before its editor opens, asked only
// when an X server answers; editors that know their size only once open report 0 here, and the
// editor window follows their size when it opens them) and prints it on its standard
// output as "key=value" lines between "velmora-vst-scan 1" and "end". Anything the plugin
// prints goes to standard error. Exit code 0 only when the description was printed whole.
//
// Usage: velmora-vst-scan FILE
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <audiolib/audiolib.h>

namespace {

// Names on one line: control characters become blanks.
std::string clean(const char *text, size_t max)
{
    std::string out(text, strnlen(text, max));
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora-vst-scan FILE\n");
        return 2;
    }
    // Our report goes to the original standard output; the plugin's chatter to standard error.
    const int report = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    FILE *out = fdopen(report, "w");
    if (!out)
        return 2;

    BASS_Init(0, 44100, 0, nullptr, nullptr);
    const uint32_t handle = BASS_VST_ChannelSetDSP(0, argv[1], BASS_UNICODE, 0);
    if (!handle) {
        std::fprintf(out, "velmora-vst-scan 1\nerror=%d\nend\n", BASS_ErrorGetCode());
        std::fflush(out);
        _exit(1);
    }
    BASS_VST_INFO info{};
    BASS_VST_GetInfo(handle, &info);

    std::fprintf(out, "velmora-vst-scan 1\n");
    std::fprintf(out, "uniqueID=%u\n", info.uniqueID);
    std::fprintf(out, "effectName=%s\n", clean(info.effectName, sizeof info.effectName).c_str());
    std::fprintf(out, "effectVersion=%u\n", info.effectVersion);
    std::fprintf(out, "effectVstVersion=%u\n", info.effectVstVersion);
    std::fprintf(out, "hostVstVersion=%u\n", info.hostVstVersion);
    std::fprintf(out, "productName=%s\n", clean(info.productName, sizeof info.productName).c_str());
    std::fprintf(out, "vendorName=%s\n", clean(info.vendorName, sizeof info.vendorName).c_str());
    std::fprintf(out, "vendorVersion=%u\n", info.vendorVersion);
    std::fprintf(out, "chansIn=%u\n", info.chansIn);
    std::fprintf(out, "chansOut=%u\n", info.chansOut);
    std::fprintf(out, "initialDelay=%u\n", info.initialDelay);
    std::fprintf(out, "hasEditor=%u\n", info.hasEditor);
    std::fprintf(out, "editorWidth=%u\n", info.editorWidth);
    std::fprintf(out, "editorHeight=%u\n", info.editorHeight);
    std::fprintf(out, "isInstrument=%u\n", info.isInstrument);
    BASS_VST_ChannelRemoveDSP(0, handle);
    std::fprintf(out, "end\n");
    std::fflush(out);
    // Plugins may leave threads or static state behind: leave without running their
    // destructors.
    _exit(0);
}
