// Aims: the recording panel as it lies in the main window's " Recording: " group box, at the
// density the test program runs at (100 % and 200 %): every control is inside the box's frame,
// below its title, no two overlap, none is squeezed below the size its text needs (also with the
// longest readouts and the recording caption of the button), and the columns line up.
#include "WindowTestSupport.h"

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

// The area inside a group box's frame, below its title, in the box's coordinates.
QRect GroupBoxInterior(const QGroupBox *box)
{
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (box->isFlat())
        option.features |= QStyleOptionFrame::Flat;
    return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, box);
}

bool IsControl(const QWidget *w)
{
    return qobject_cast<const QLabel *>(w) || qobject_cast<const QLineEdit *>(w) ||
           qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QComboBox *>(w);
}

// The visible controls under `root` (a combo box's own parts are not looked into), and the
// group boxes among its descendants.
void Collect(QWidget *root, std::vector<QWidget *> &controls, std::vector<QGroupBox *> &boxes)
{
    for (QObject *child : root->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (!w || !w->isVisible())
            continue;
        if (IsControl(w)) {
            controls.push_back(w);
            continue;
        }
        if (auto *box = qobject_cast<QGroupBox *>(w))
            boxes.push_back(box);
        Collect(w, controls, boxes);
    }
}

std::string Describe(const QWidget *w, const QRect &r)
{
    std::ostringstream s;
    QString text;
    if (auto *l = qobject_cast<const QLabel *>(w))
        text = l->text();
    else if (auto *b = qobject_cast<const QAbstractButton *>(w))
        text = b->text();
    else if (auto *c = qobject_cast<const QComboBox *>(w))
        text = c->currentText();
    s << w->metaObject()->className() << " \"" << text.toStdString() << "\" at " << r.x() << "," << r.y() << " "
      << r.width() << "x" << r.height();
    return s.str();
}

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
        Collect(Box, controls, boxes);
        for (QWidget *named : NamedControls())
            EXPECT_NE(std::find(controls.begin(), controls.end(), named), controls.end())
                << named->metaObject()->className() << " is not shown";
        const QRect interior = GroupBoxInterior(Box);
        for (QWidget *w : controls) {
            const QRect r = InBox(w);
            EXPECT_TRUE(interior.contains(r)) << Describe(w, r) << " is not inside the frame "
                                              << Describe(Box, interior);
            const QSize needed = w->minimumSizeHint().expandedTo(
                qobject_cast<QLineEdit *>(w) ? QSize(0, w->sizeHint().height()) : w->sizeHint());
            EXPECT_GE(r.width(), needed.width()) << Describe(w, r) << " is cut (needs " << needed.width() << ")";
            EXPECT_GE(r.height(), needed.height()) << Describe(w, r) << " is squeezed (needs " << needed.height() << ")";
        }
        for (QGroupBox *inner : boxes) {
            const QRect r = InBox(inner);
            EXPECT_TRUE(interior.contains(r)) << Describe(inner, r) << " is not inside the frame";
            const QRect innerInterior = GroupBoxInterior(inner).translated(r.topLeft());
            for (QWidget *w : controls) {
                const QRect c = InBox(w);
                if (inner->isAncestorOf(w))
                    EXPECT_TRUE(innerInterior.contains(c)) << Describe(w, c) << " is not inside " << Describe(inner, innerInterior);
                else
                    EXPECT_FALSE(r.intersects(c)) << Describe(w, c) << " overlaps " << Describe(inner, r);
            }
        }
        for (size_t i = 0; i < controls.size(); ++i)
            for (size_t j = i + 1; j < controls.size(); ++j) {
                const QRect a = InBox(controls[i]), b = InBox(controls[j]);
                EXPECT_FALSE(a.intersects(b)) << Describe(controls[i], a) << " overlaps " << Describe(controls[j], b);
            }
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
    EXPECT_EQ(Box->geometry(), QRect(8, 337, 539, 266));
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
