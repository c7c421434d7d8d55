// Aims: the recording panel as it lies in the main window's " Recording: " group box, at the
// density the test program runs at (100 % and 200 %): every control is inside the box's frame,
// below its title, no two overlap, none is squeezed below the size its text needs (also with the
// longest readouts and the recording caption of the button), and the columns line up.
#include "WindowTestSupport.h"
#include "layout_checks.h"

#include "velmora/recording/ui/RecordingPanel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QToolButton>

#include <algorithm>
#include <sstream>
#include <vector>

namespace velmora::window_test {
namespace {

using namespace velmora::testing;

class RecordingPanelLayout : public MainWindowFixture {
protected:
    void SetUp() override
    {
        Start();
        ASSERT_NE(Window->RecordingPanel, nullptr);
        Panel = Window->RecordingPanel;
        Box = Window->GroupBoxRecording;
    }
    QRect InBox(const QWidget *w) const { return QRect(w->mapTo(Box, QPoint(0, 0)), w->size()); }
    void Relayout()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Every check of the layout, for the panel as it stands now.
    void ExpectTidy(const char *state)
    {
        SCOPED_TRACE(state);
        std::vector<QWidget *> controls;
        std::vector<QGroupBox *> boxes;
        CollectControls(Box, controls, boxes);
        for (QWidget *named : NamedControls())
            EXPECT_NE(std::find(controls.begin(), controls.end(), named), controls.end())
                << named->metaObject()->className() << " is not shown";
        ExpectTidyGroupBox(Box);
    }

    std::vector<QWidget *> NamedControls() const
    {
        TRecordingPanel &p = *Panel;
        return {p.EditInputRecordingFileName, p.ButtonSaveDialog, p.ButtonPresetsMenu, p.ButtonPresetsEditor,
                p.RadioButtonWAV, p.RadioButtonOpus, p.RadioButtonFLAC, p.RadioButtonMP3, p.RadioButtonOGG,
                p.RadioButtonAACMP4, p.ComboBoxSampleRate, p.ComboBoxBitDepth, p.ComboBoxChannels, p.ComboBoxBitRate,
                p.ButtonRecord, p.LabelTimeElapsed, p.LabelRemainingSpace, p.LabelOutputFileSize, p.LabelAverageBitRate};
    }

    TRecordingPanel *Panel = nullptr;
    QGroupBox *Box = nullptr;
};

TEST_F(RecordingPanelLayout, RunsAtTheRequestedDensity)
{
    EXPECT_DOUBLE_EQ(Window->devicePixelRatioF(), RequestedScalingDPI / 96.0);
    EXPECT_EQ(Box->title(), " Recording: ");
    EXPECT_TRUE(Window->ClientArea->rect().contains(Box->geometry())) << "the box lies inside the client area";
}

TEST_F(RecordingPanelLayout, EveryControlFitsInsideTheFrameWithoutOverlapping)
{
    ExpectTidy("idle");

    // The widest texts the readouts and the button take while a recording runs.
    Panel->ButtonRecord->setText(QStringLiteral(" Stop recording "));
    Panel->LabelTimeElapsed->setText(QStringLiteral("23:59:59"));
    Panel->LabelRemainingSpace->setText(QStringLiteral("~365 days 23:59:59"));
    Panel->LabelOutputFileSize->setText(QStringLiteral("1023.99 MB"));
    Panel->LabelAverageBitRate->setText(QStringLiteral("~12288 kbps"));
    Relayout();
    ExpectTidy("recording, longest readouts");

    // The record-all device's channel list, and a bit rate typed by hand.
    Panel->FillChannelsList(true);
    Panel->ComboBoxBitRate->setCurrentText(QStringLiteral("1024"));
    Relayout();
    ExpectTidy("record-all device");
}

struct TPlacedControl {
    const QWidget *Widget;
    QRect Rect;
    std::string Name;
};

// Controls stacked in one column of one box share their left edge: two of the same box whose
// horizontal extents overlap.
void ExpectColumnsAligned(const std::vector<TPlacedControl> &controls)
{
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const TPlacedControl &a = controls[i], &b = controls[j];
            const bool sameColumn = a.Rect.left() <= b.Rect.right() && b.Rect.left() <= a.Rect.right();
            if (a.Widget->parentWidget() == b.Widget->parentWidget() && sameColumn) {
                EXPECT_EQ(a.Rect.left(), b.Rect.left()) << a.Name << " and " << b.Name << " are one column";
            }
        }
}

TEST_F(RecordingPanelLayout, ColumnsLineUp)
{
    const auto centre = [this](const QWidget *w) { return InBox(w).center().y(); };
    const QList<QAbstractButton *> radios = {Panel->RadioButtonWAV, Panel->RadioButtonOpus, Panel->RadioButtonFLAC,
                                             Panel->RadioButtonMP3,  Panel->RadioButtonOGG,  Panel->RadioButtonAACMP4};
    for (QAbstractButton *radio : radios)
        EXPECT_EQ(InBox(radio).left(), InBox(radios.front()).left()) << radio->text().toStdString();
    for (int i = 1; i < radios.size(); ++i) // top to bottom, evenly spaced
        EXPECT_NEAR(centre(radios[i]) - centre(radios[i - 1]), centre(radios[1]) - centre(radios[0]), 1)
            << radios[i]->text().toStdString();

    // Every list and readout has its caption on the same line, left of it; captions, lists and
    // values each line up in their columns, and the lists are of one width.
    const QList<QWidget *> valued = {Panel->EditInputRecordingFileName, Panel->ComboBoxSampleRate,
                                     Panel->ComboBoxBitDepth,           Panel->ComboBoxChannels,
                                     Panel->ComboBoxBitRate,            Panel->LabelTimeElapsed,
                                     Panel->LabelRemainingSpace,        Panel->LabelOutputFileSize,
                                     Panel->LabelAverageBitRate};
    std::vector<TPlacedControl> captions, values;
    for (QWidget *value : valued) {
        QLabel *caption = nullptr;
        for (QLabel *label : Box->findChildren<QLabel *>())
            if (label->buddy() == value)
                caption = label;
        ASSERT_NE(caption, nullptr) << value->metaObject()->className() << " at " << InBox(value).left() << ","
                                    << InBox(value).top() << " has no caption";
        const std::string name = caption->text().toStdString();
        EXPECT_NEAR(centre(caption), centre(value), 1) << name;
        EXPECT_LT(InBox(caption).right(), InBox(value).left()) << name;
        if (value == Panel->EditInputRecordingFileName)
            continue; // a line of its own
        captions.push_back({caption, InBox(caption), name});
        values.push_back({value, InBox(value), name});
    }
    ExpectColumnsAligned(captions);
    ExpectColumnsAligned(values);
    for (QComboBox *list : {Panel->ComboBoxBitDepth, Panel->ComboBoxChannels, Panel->ComboBoxBitRate})
        EXPECT_EQ(InBox(list).width(), InBox(Panel->ComboBoxSampleRate).width());
}

} // namespace
} // namespace velmora::window_test
