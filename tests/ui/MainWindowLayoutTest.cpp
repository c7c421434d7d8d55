// Aims: the main window as it is shown, at the density the test program runs at (100 % and
// 200 %): the seven group boxes tile the client area in their rows, none overlapping another,
// their titles readable, and every control inside its box, not cut and not overlapping another.
#include "WindowTestSupport.h"
#include "layout_checks.h"

#include <QFontMetrics>
#include <QGroupBox>

#include <iterator>

namespace velmora::window_test {
namespace {

using MainWindowLayout = MainWindowFixture;

// The seven group boxes tile the client area in three rows (the two channel groups; recording,
// equalizer and plugins; spectrum and waveform), left to right, none overlapping another, each
// title readable, and every control inside its box without overlapping another control.
TEST_F(MainWindowLayout, TheSevenGroupBoxesLieInTheirRowsAndHoldTheirControls)
{
    Start();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    struct Box {
        QGroupBox *box;
        const char *name, *caption;
        int row;
    };
    const Box boxes[] = {
        {Window->GroupBoxInputChannel, "GroupBoxInputChannel", " Input channel: ", 0},
        {Window->GroupBoxOutputChannel, "GroupBoxOutputChannel", " Output channel: ", 0},
        {Window->GroupBoxRecording, "GroupBoxRecording", " Recording: ", 1},
        {Window->GroupBoxEQ, "GroupBoxEQ", " Equalizer: ", 1},
        {Window->GroupBoxVSTPlugins, "GroupBoxVSTPlugins", " VST DSP plugins: ", 1},
        {Window->GroupBoxSpectrum, "GroupBoxSpectrum", " Spectrum: ", 2},
        {Window->GroupBoxWaveform, "GroupBoxWaveform", " Waveform: ", 2},
    };
    const QRect client = Window->ClientArea->rect();
    for (size_t i = 0; i < std::size(boxes); ++i) {
        const Box &b = boxes[i];
        ASSERT_NE(b.box, nullptr) << b.name;
        SCOPED_TRACE(b.name);
        const QRect r = b.box->geometry();
        EXPECT_TRUE(client.contains(r)) << "outside the client area";
        EXPECT_LT(QFontMetrics(b.box->font()).horizontalAdvance(b.caption), r.width()) << "the title is cut";
        for (size_t j = i + 1; j < std::size(boxes); ++j) {
            const QRect o = boxes[j].box->geometry();
            EXPECT_FALSE(r.intersects(o)) << "overlaps " << boxes[j].name;
            if (boxes[j].row == b.row) {
                EXPECT_LT(r.right(), o.left()) << boxes[j].name << " stands right of it";
                EXPECT_EQ(r.top(), o.top()) << boxes[j].name << " is in its row";
            } else {
                EXPECT_LT(r.bottom(), o.top()) << boxes[j].name << " is in a lower row";
            }
        }
        velmora::testing::ExpectTidyGroupBox(b.box);
    }
    EXPECT_EQ(Window->SpectrumGroupWidth, Window->GroupBoxSpectrum->width());
    EXPECT_EQ(Window->WaveformGroupWidth, Window->GroupBoxWaveform->width());
    EXPECT_EQ(Window->WaveformGroupLeft, Window->GroupBoxWaveform->x());
}

} // namespace
} // namespace velmora::window_test
