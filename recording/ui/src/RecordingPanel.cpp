// Aims: the recording panel (see the header).
#include "velmora/recording/ui/RecordingPanel.h"

#include "velmora/app/IniFile.h"
#include "velmora/app/MessageBoxes.h"
#include "velmora/engine/EngineError.h"
#include "velmora/engine/InputAudioDeviceStreamRecordAll.h"
#include "velmora/pathmoor/PathmoorDialog.h"
#include "velmora/recording/AACAddOn.h"
#include "velmora/recording/FileNamePresets.h"
#include "velmora/recording/FileNameTemplate.h"
#include "velmora/recording/Recording.h"
#include "velmora/recording/RecordingFormat.h"
#include "velmora/recording/RecordingStatus.h"
#include "velmora/recording/ui/FormAACHint.h"
#include "velmora/recording/ui/FormEditFileNamePresets.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QStorageInfo>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

// Lets the user choose file name, format, rates and channels for the input stream the host names
// as edited, and starts or stops its recording. While a stream is edited, a changed control is
// written straight into its DeviceRecording, and RecordDeviceStream copies the selections again
// before it starts. A start locks the device selection and remembers the stream in
// FRecordingStream; the notifier's RecordingStopped signal undoes both. The host's callbacks may
// be unset, so they are tested before use. The presets, their menu and editor, and the save dialog
// work on the file name edit, which may hold a template.
const int SampleRates[] = {44100, 48000, 88200, 96000, 192000, 352800, 384000};
// The position in these tables is the index in the matching combo box, so a change of order or
// length here must be made in the list texts and in the index limits 7, 4, 9 and 3 too.
const TAudioBitDepth BitDepths[] = {abd16bit, abd24bit, abd32bit, abd32bitfloat};
// The last two modes, -2 and -3, have no text in ChannelEntries: the list ends with "As source",
// index 6, which is -1.
const int ChannelModes[] = {1, 2, 4, 5, 6, 8, -1, -2, -3};
// Index 2, "Multi-channel", is stored as -4, where the same index in ChannelModes means 4
// channels.
const int RecordAllChannelModes[] = {1, 2, -4};

// keepWidths measures both captions, so the button keeps its width when a recording starts or
// stops.
const QString StartCaption = QStringLiteral(" Start recording ");
const QString StopCaption = QStringLiteral(" Stop recording ");

// The recording channel list: for the record-all device, or for every other input.
QStringList ChannelEntries(bool recordAll)
{
    // Three entries, matching RecordAllChannelModes one to one.
    if (recordAll)
        return {"Mono", "Stereo", "Multi-channel"};
    // Seven entries for the first seven values of ChannelModes.
    return {"Mono", "Stereo", "4 channels", "4.1 channels", "5.1 channels", "7.1 channels", "As source"};
}

// Shown as the menu's one entry when the preset list is empty; no handler is connected to it, so
// choosing it does nothing.
const QString NoPresetsCaption = QStringLiteral("<There are no file name presets specified>");
// The order of the filters must be that of byFilter in SaveDialogClick, which turns the dialog's
// filter number into a radio button.
const QString SaveDialogFilter = QStringLiteral(
    "WAV files (*.wav)|*.wav|FLAC files (*.flac)|*.flac|MP3 files (*.mp3)|*.mp3|MP4 files (*.mp4)|*.mp4|"
    "Ogg Vorbis (*.ogg)|*.ogg|Opus (*.opus)|*.opus");

// T is deduced from both the table and the value, so the two must have the same type; that is why
// callers cast rates and channels to int.
template <class T, size_t N>
int indexOf(const T (&values)[N], T value)
{
    for (size_t i = 0; i < N; ++i)
        if (values[i] == value)
            return static_cast<int>(i);
    // For a combo box, index -1 means no selection, so callers can pass this result on for a value
    // that is not in the table.
    return -1;
}

} // namespace

TRecordingPanel::TRecordingPanel(TRecordingPanelHost host, QWidget *parent)
    : QWidget(parent), FHost(std::move(host))
{
    // A list given by the host takes the place of the panel's own, so the presets are then shared
    // with the host.
    if (FHost.FileNamePresets)
        FFileNamePresets = FHost.FileNamePresets;
    // A group box that has no layout yet gets one that holds this panel. If it already has a
    // layout, or the parent is another kind of widget, placing the panel is left to the caller.
    if (auto *group = qobject_cast<QGroupBox *>(parent); group && !group->layout()) {
        auto *frame = new QVBoxLayout(group);
        frame->setContentsMargins(2, 2, 2, 2);
        frame->addWidget(this);
    }
    // Any kind other than Warning is shown as an error.
    ShowMessage = [this](TMessageKind kind, const QString &text) {
        MessageDlg(window(), kind == TMessageKind::Warning ? TMsgDlgType::Warning : TMsgDlgType::Error, text);
    };
    ShowAACHint = [this] {
        auto *hint = new TFormAACHint(this);
        hint->exec();
    };
    // isExecutable() is also false when the file does not exist, so one test covers both a missing
    // encoder and one that cannot be run.
    ExternalAACEncoderPresent = [] {
        return QFileInfo(QString::fromStdString(recording::ExecutableFolder()) + recording::ExternalAACEncoder)
            .isExecutable();
    };
    // The controls come before the connections below, because onRecordingStopped writes to the
    // record button.
    buildControls();

    auto &notifier = recording::RecordingNotifier::Instance();
    connect(&notifier, &recording::RecordingNotifier::RecordingStopped, this, &TRecordingPanel::onRecordingStopped);
    connect(&notifier, &recording::RecordingNotifier::RecordingFailed, this, &TRecordingPanel::onRecordingFailed);
    // Either menu item may be null. Toggling one during a recording takes effect at once, without
    // waiting for the next start or stop.
    for (QAction *item : {FHost.PreventSystemGoingToSleep, FHost.PreventSystemDisplayTurnOff})
        if (item)
            connect(item, &QAction::toggled, this, &TRecordingPanel::UpdateInhibitors);
}

TRecordingPanel::~TRecordingPanel()
{
    // The windows go after every device was closed: no recording uses the add-on any more.
    recording::FreeAACAddOn();
}

void TRecordingPanel::buildControls()
{
    // Three bands, top to bottom: the file name with its buttons; the encoding format box with
    // the record button beside it; the four readouts in two columns of caption and value. The
    // group box has a fixed size at every density, so the bands are packed tightly and every
    // control keeps the size its text needs.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(6);

    auto *fileRow = new QHBoxLayout;
    fileRow->setSpacing(4);
    auto *fileCaption = new QLabel(QStringLiteral("File name:"), this);
    fileRow->addWidget(fileCaption);
    EditInputRecordingFileName = new QLineEdit(this);
    fileCaption->setBuddy(EditInputRecordingFileName);
    // The stretch factor gives the edit the spare width; the three buttons keep their fixed size.
    fileRow->addWidget(EditInputRecordingFileName, 1);
    ButtonSaveDialog = new QToolButton(this);
    ButtonSaveDialog->setText(QStringLiteral("..."));
    ButtonPresetsMenu = new QToolButton(this);
    ButtonPresetsMenu->setText(QStringLiteral("\u25BC"));
    ButtonPresetsEditor = new QToolButton(this);
    ButtonPresetsEditor->setText(QStringLiteral("P"));
    for (QToolButton *button : {ButtonSaveDialog, ButtonPresetsMenu, ButtonPresetsEditor}) {
        // As tall as the edit beside them.
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        fileRow->addWidget(button);
    }
    layout->addLayout(fileRow);

    auto *middle = new QHBoxLayout;
    middle->setSpacing(8);
    auto *format = new QGroupBox(QStringLiteral(" Encoding format: "), this);
    auto *formatLayout = new QHBoxLayout(format);
    formatLayout->setContentsMargins(8, 4, 8, 6);
    formatLayout->setSpacing(14);

    // The six formats, top to bottom, in a column of their own.
    auto *radioColumn = new QVBoxLayout;
    radioColumn->setSpacing(4);
    // The group makes the buttons exclusive: checking one unchecks the others, also when it is
    // done by code.
    auto *radios = new QButtonGroup(format);
    // The connection is to clicked, which setChecked() does not emit. Code that checks a button
    // itself therefore calls RadioButtonClick afterwards when the file name and the stream have to
    // follow.
    auto radio = [&](const char *caption) {
        auto *button = new QRadioButton(QString::fromUtf8(caption), format);
        radios->addButton(button);
        radioColumn->addWidget(button);
        connect(button, &QRadioButton::clicked, this, &TRecordingPanel::RadioButtonClick);
        return button;
    };
    RadioButtonWAV = radio("WAV PCM");
    RadioButtonOpus = radio("Opus");
    RadioButtonFLAC = radio("FLAC");
    RadioButtonMP3 = radio("MP3");
    RadioButtonOGG = radio("Ogg Vorbis");
    RadioButtonAACMP4 = radio("AAC/MP4");
    RadioButtonWAV->setChecked(true);
    radioColumn->addStretch(1);
    formatLayout->addLayout(radioColumn);

    // The four selectors: caption, list of one width, and the unit after the bit rate.
    auto *selectors = new QGridLayout;
    selectors->setHorizontalSpacing(6);
    selectors->setVerticalSpacing(4);
    // Builds a caption and its list in one grid row. The last argument is the index selected at
    // first, where -1 selects nothing.
    auto selector = [&](const char *caption, int row, const QStringList &items, int selected) {
        auto *label = new QLabel(QString::fromUtf8(caption), format);
        auto *combo = new QComboBox(format);
        combo->addItems(items);
        combo->setCurrentIndex(selected);
        label->setBuddy(combo);
        selectors->addWidget(label, row, 0);
        selectors->addWidget(combo, row, 1);
        return combo;
    };
    // The texts must stay in the order of SampleRates.
    ComboBoxSampleRate = selector("Sample rate:", 0,
                                  {"44100 Hz", "48000 Hz", "88200 Hz", "96000 Hz", "192000 Hz", "352800 Hz", "384000 Hz"}, 0);
    // Index 3 is "32 bit float", which is abd32bitfloat in BitDepths.
    ComboBoxBitDepth = selector("Bit depth:", 1, {"16 bit", "24 bit", "32 bit", "32 bit float"}, 3);
    // Left empty here, because FillChannelsList on the next line fills it and notes which of the
    // two lists it holds.
    ComboBoxChannels = selector("Channels:", 2, {}, -1);
    FillChannelsList(false);
    // Index 3 is "320". The list is editable, so other rates can be typed, and the text has to be
    // parsed wherever it is read.
    ComboBoxBitRate = selector("Bit rate:", 3, {"128", "192", "256", "320", "512", "640", "768", "1024"}, 3);
    ComboBoxBitRate->setEditable(true);
    selectors->addWidget(new QLabel(QStringLiteral("kbps"), format), 3, 2);
    // Row 4 is empty and takes the spare height, which keeps the four selectors together at the
    // top.
    selectors->setRowStretch(4, 1);
    formatLayout->addLayout(selectors);
    formatLayout->addStretch(1);
    middle->addWidget(format, 1);

    ButtonRecord = new QToolButton(this);
    ButtonRecord->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ButtonRecord->setIconSize(QSize(32, 32));
    ButtonRecord->setToolTip(QStringLiteral(
        "Record the selected input device channel, all attributes will be applyed, EQ, VST DSP and volume level. "));
    setRecordButton(false);
    // The box and the column are kept because keepWidths has to align them again when the font or
    // the style changes.
    FFormatBox = format;
    FButtonColumn = new QVBoxLayout;
    FButtonColumn->addWidget(ButtonRecord);
    FButtonColumn->addStretch(1);
    middle->addLayout(FButtonColumn);
    layout->addLayout(middle);
    layout->addStretch(1);

    // Caption and value, two pairs a line. A value keeps the width of the longest text it
    // shows while recording, so the readouts do not move as they change.
    auto *readouts = new QGridLayout;
    readouts->setHorizontalSpacing(8);
    readouts->setVerticalSpacing(2);
    // Puts the caption in the given column and its value in the next, so the pairs start at
    // columns 0 and 2 and the values in columns 1 and 3 can stretch.
    auto readout = [&](const char *caption, int row, int column) {
        auto *label = new QLabel(QString::fromUtf8(caption), this);
        auto *value = new QLabel(this);
        label->setBuddy(value);
        readouts->addWidget(label, row, column);
        readouts->addWidget(value, row, column + 1);
        return value;
    };
    LabelTimeElapsed = readout("Time elapsed:", 0, 0);
    LabelRemainingSpace = readout("Estimated remaining space:", 1, 0);
    LabelOutputFileSize = readout("Output file size:", 0, 2);
    LabelAverageBitRate = readout("Average bit rate:", 1, 2);
    readouts->setColumnStretch(1, 1);
    readouts->setColumnStretch(3, 1);
    resetReadouts();
    layout->addLayout(readouts);
    // Must come after all the lists, the record button and the readouts have been made, since it
    // measures or sizes them.
    keepWidths();

    FPresetsMenu = new QMenu(this);
    // The menu is filled anew at each opening, so it shows presets that the editor has changed
    // since the last time.
    connect(ButtonPresetsMenu, &QToolButton::clicked, this, [this] {
        FillPresetsMenu();
        FPresetsMenu->popup(ButtonPresetsMenu->mapToGlobal(QPoint(0, ButtonPresetsMenu->height())));
    });
    connect(ButtonPresetsEditor, &QToolButton::clicked, this, [this] { OpenPresetsEditor(); });
    connect(ButtonSaveDialog, &QToolButton::clicked, this, &TRecordingPanel::SaveDialogClick);
    connect(ButtonRecord, &QToolButton::clicked, this, &TRecordingPanel::RecordButtonClick);

    // The selections are connected after the lists were filled, so the defaults chosen above are
    // not written over the edited stream's settings. An index of -1, no selection, is ignored.
    connect(ComboBoxSampleRate, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < 7)
            writeSelection([index](TAudioDeviceRecording &r) { r.SampleRate = SampleRates[index]; });
    });
    connect(ComboBoxBitDepth, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < 4)
            writeSelection([index](TAudioDeviceRecording &r) { r.BitDepth = BitDepths[index]; });
    });
    connect(ComboBoxChannels, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;
        // The same index means different modes in the two lists: 2 is -4 for the record-all device
        // and 4 for another input. Neither table contains 0, so 0 can stand for an index outside
        // the table.
        const int value = FChannelsRecordAll ? (index < 3 ? RecordAllChannelModes[index] : 0)
                                             : (index < 9 ? ChannelModes[index] : 0);
        if (value != 0)
            writeSelection([value](TAudioDeviceRecording &r) { r.Channels = value; });
    });
    // The signal comes with each edit of the text, so typing 256 writes 2, 25 and then 256.
    connect(ComboBoxBitRate, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        bool ok = false;
        const int value = text.trimmed().toInt(&ok);
        // Text that is not a whole number leaves the value as it was; the record button says why.
        if (ok)
            writeSelection([value](TAudioDeviceRecording &r) { r.BitRate = value; });
    });
}

// Gives the lists, button and readouts minimum widths, and lines the record button up with the
// format box. It can be repeated at any time, as it starts from the current font and style and
// restores the text it changes.
void TRecordingPanel::keepWidths()
{
    // The widths are taken from the texts the controls can show, so they follow the font.
    const auto listWidth = [this](const QStringList &items) {
        // A combo box that is never shown measures the texts, so the real list, its selection and
        // its signals are not touched.
        QComboBox probe;
        probe.setFont(ComboBoxChannels->font());
        probe.addItems(items);
        return probe.sizeHint().width();
    };
    // The wider of the two lists counts, so the box does not change size when ShowInputStream
    // swaps one for the other.
    ComboBoxChannels->setMinimumWidth(std::max(listWidth(ChannelEntries(true)), listWidth(ChannelEntries(false))));

    // The caption is put back after measuring, because this may run in the middle of a recording,
    // when it is the stop caption.
    const QString caption = ButtonRecord->text();
    int buttonWidth = 0;
    for (const QString &text : {StartCaption, StopCaption}) {
        ButtonRecord->setText(text);
        buttonWidth = std::max(buttonWidth, ButtonRecord->sizeHint().width());
    }
    ButtonRecord->setText(caption);
    ButtonRecord->setMinimumWidth(buttonWidth);

    const std::pair<QLabel *, QString> widest[] = {{LabelTimeElapsed, QStringLiteral("00:00:00")},
                                                   {LabelRemainingSpace, QStringLiteral("~365 days 23:59:59")},
                                                   {LabelOutputFileSize, QStringLiteral("1023.99 MB")},
                                                   {LabelAverageBitRate, QStringLiteral("~12288 kbps")}};
    // The label's margin lies on both sides of the text, hence twice. These are minimum widths, so
    // a longer text can still ask for more.
    for (const auto &[label, text] : widest)
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(text) + 2 * label->margin() + 1);

    // The record button's top is level with the format box's first line of controls.
    QStyleOptionGroupBox option;
    option.initFrom(FFormatBox);
    option.text = FFormatBox->title();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    // The style is asked where the box's contents begin, since the height of the title depends on
    // the font and the style.
    const QRect contents =
        FFormatBox->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, FFormatBox);
    // Example: if the contents start 18 pixels down and the format layout's top margin is 4, the
    // button starts 22 pixels down. A negative contents top counts as 0.
    FButtonColumn->setContentsMargins(0, std::max(0, contents.top()) + FFormatBox->layout()->contentsMargins().top(), 0, 0);
}

void TRecordingPanel::changeEvent(QEvent *event)
{
    // ButtonRecord is tested because such an event can arrive before buildControls has made the
    // controls that keepWidths uses.
    QWidget::changeEvent(event);
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && ButtonRecord)
        keepWidths();
}

// The icons may arrive while a recording runs, so the button is redrawn from the edited stream's
// state and not simply as idle.
void TRecordingPanel::SetRecordButtonImages(const QIcon &idle, const QIcon &recording)
{
    FIdleIcon = idle;
    FRecordingIcon = recording;
    TAudioDeviceStream *edited = FHost.EditInputAudioDeviceStream ? FHost.EditInputAudioDeviceStream() : nullptr;
    setRecordButton(edited && edited->DeviceRecording.RecordingActive);
}

// Changes the look of the button and nothing else; the recording state lives in the stream.
void TRecordingPanel::setRecordButton(bool recording)
{
    ButtonRecord->setText(recording ? StopCaption : StartCaption);
    ButtonRecord->setIcon(recording ? FRecordingIcon : FIdleIcon);
}

void TRecordingPanel::resetReadouts()
{
    LabelTimeElapsed->setText(QStringLiteral("00:00:00"));
    LabelRemainingSpace->setText(QStringLiteral("00:00:00"));
    LabelOutputFileSize->setText(QStringLiteral("0 MB"));
    LabelAverageBitRate->setText(QStringLiteral("0 kbps"));
}

// Swaps the channel list and selects its default: "Multi-channel" (-4) for the record-all device,
// "Stereo" (2) for others. FChannelsRecordAll has to change with the list, because the change
// handler and applySelectionsTo use it to choose the table.
void TRecordingPanel::FillChannelsList(bool recordAll)
{
    FChannelsRecordAll = recordAll;
    // Without the blocker, clearing and refilling would run the change handler and overwrite the
    // edited stream's channel mode.
    const QSignalBlocker blocker(ComboBoxChannels);
    ComboBoxChannels->clear();
    ComboBoxChannels->addItems(ChannelEntries(recordAll));
    ComboBoxChannels->setCurrentIndex(recordAll ? 2 : 1);
}

// Loads a stream's settings into the controls. With null the other settings stay as they are, but
// the channel list becomes the ordinary one and the button and readouts go to idle.
void TRecordingPanel::ShowInputStream(TAudioDeviceStream *stream)
{
    const bool recordAll = stream && stream->DeviceType == dtRecordAll;
    FillChannelsList(recordAll);
    if (stream) {
        const TAudioDeviceRecording &r = stream->DeviceRecording;
        // Filling the controls must not write back into the edited stream. The blocker inside
        // FillChannelsList ended with that call, so the channel list needs one here too.
        const QSignalBlocker b1(ComboBoxSampleRate), b2(ComboBoxBitDepth), b3(ComboBoxChannels), b4(ComboBoxBitRate);
        ComboBoxSampleRate->setCurrentIndex(indexOf(SampleRates, static_cast<int>(r.SampleRate)));
        ComboBoxBitDepth->setCurrentIndex(indexOf(BitDepths, r.BitDepth));
        const int channels = recordAll ? indexOf(RecordAllChannelModes, static_cast<int>(r.Channels))
                                       : indexOf(ChannelModes, static_cast<int>(r.Channels));
        // Mode -2 is found at index 7, but the list has 7 entries (0 to 6), so nothing is
        // selected. applySelectionsTo skips an empty selection, and the stream keeps its -2.
        ComboBoxChannels->setCurrentIndex(channels < ComboBoxChannels->count() ? channels : -1);
        // The box is editable, so a bit rate that is not in its list is shown as well.
        ComboBoxBitRate->setCurrentText(QString::number(r.BitRate));
        // The stream's file name and format (a button that was not selected runs its click).
        if (!r.FileName.empty())
            EditInputRecordingFileName->setText(QString::fromStdString(r.FileName));
        QRadioButton *format = nullptr;
        // A stream without a format is shown as WAV, and both AAC types share one button. Any
        // other type leaves the selected button as it is.
        switch (r.EncodingPresetType) {
        case eptUnknown:
        case eptWAV: format = RadioButtonWAV; break;
        case eptLAME: format = RadioButtonMP3; break;
        case eptFLAC: format = RadioButtonFLAC; break;
        case eptAACMP4:
        case eptAAC: format = RadioButtonAACMP4; break;
        case eptOpusEnc: format = RadioButtonOpus; break;
        case eptOGGVorbis: format = RadioButtonOGG; break;
        default: break;
        }
        // setChecked() emits no clicked, so the click is run by hand. RadioButtonClick writes to
        // the stream the host names as edited, so the host must already name this one.
        if (format && !format->isChecked()) {
            format->setChecked(true);
            RadioButtonClick();
        }
    }
    const bool recording = stream && stream->DeviceRecording.RecordingActive;
    setRecordButton(recording);
    // UpdateInputRecordingStatus takes no stream and reads the host's edited one.
    if (recording)
        UpdateInputRecordingStatus();
    else
        resetReadouts();
}

// Asks the host for the stream at the moment of writing, so a change goes to whichever stream is
// edited now. Without one the change stays in the control until applySelectionsTo copies it.
void TRecordingPanel::writeSelection(const std::function<void(TAudioDeviceRecording &)> &write)
{
    TAudioDeviceStream *stream = FHost.EditInputAudioDeviceStream ? FHost.EditInputAudioDeviceStream() : nullptr;
    if (stream)
        write(stream->DeviceRecording);
}

// Needed before a start because some selections never reached the stream: those made while none
// was edited, and the defaults set with signals blocked. A list without a selection leaves its
// field alone. The bit rate is missing here because its text can be invalid, which the caller has
// to report.
void TRecordingPanel::applySelectionsTo(TAudioDeviceRecording &r)
{
    const int rate = ComboBoxSampleRate->currentIndex();
    if (rate >= 0 && rate < 7)
        r.SampleRate = SampleRates[rate];
    const int channels = ComboBoxChannels->currentIndex();
    if (channels >= 0) {
        if (FChannelsRecordAll && channels < 3)
            r.Channels = RecordAllChannelModes[channels];
        else if (!FChannelsRecordAll && channels < 9)
            r.Channels = ChannelModes[channels];
    }
    const int depth = ComboBoxBitDepth->currentIndex();
    if (depth >= 0 && depth < 4)
        r.BitDepth = BitDepths[depth];
}

// Returns null if no button is checked; callers handle that case.
QRadioButton *TRecordingPanel::selectedRadioButton() const
{
    for (QRadioButton *button :
         {RadioButtonWAV, RadioButtonOpus, RadioButtonFLAC, RadioButtonMP3, RadioButtonOGG, RadioButtonAACMP4})
        if (button->isChecked())
            return button;
    return nullptr;
}

TEncodingPresetType TRecordingPanel::presetTypeOf(QRadioButton *button) const
{
    if (button == RadioButtonWAV) return eptWAV;
    if (button == RadioButtonOpus) return eptOpusEnc;
    if (button == RadioButtonFLAC) return eptFLAC;
    if (button == RadioButtonMP3) return eptLAME;
    if (button == RadioButtonOGG) return eptOGGVorbis;
    // The answer depends on whether the add-on is present at this moment, so the type is worked
    // out again at each click and each start.
    if (button == RadioButtonAACMP4) return recording::AACAddOnPresent() ? eptAAC : eptAACMP4;
    return eptUnknown;
}

// Collects the initialized input streams for the record-all device. Returns true for any other
// kind of stream, and false, after a warning, when there is nothing to record.
bool TRecordingPanel::fillRecordAllSources(TAudioDeviceStream *stream)
{
    auto *all = dynamic_cast<TInputAudioDeviceStreamRecordAll *>(stream);
    if (!all)
        return true;
    // The list is built from scratch, so devices closed since the last recording do not stay in it
    // and none is entered twice.
    all->InputDevicesAssigned.clear();
    if (const TDeviceTree *tree = FHost.InputTree ? FHost.InputTree() : nullptr) {
        bool first = true;
        tree->ForEach([&](TDeviceTreeNode &node) {
            if (first) { // the record-all device itself
                first = false;
                return;
            }
            auto *input = dynamic_cast<TInputAudioDeviceStream *>(node.Data.get());
            // The entries are pointers to streams that the tree's nodes hold, which is why
            // onRecordingStopped empties the list again.
            if (input && input != stream && input->Initialized())
                all->InputDevicesAssigned.push_back(input);
        });
    }
    if (all->InputDevicesAssigned.empty()) {
        ShowMessage(TMessageKind::Warning, QStringLiteral("Please first select and enable input audio devices or channel pairs."));
        return false;
    }
    return true;
}

// Works as a toggle: a stream that is recording is stopped, any other is started. The steps before
// StartRecording may each end the attempt with a message, and until then neither the device
// selection nor the button has been changed.
void TRecordingPanel::RecordDeviceStream(TAudioDeviceStream *stream)
{
    if (!stream || !stream->Initialized()) {
        ShowMessage(TMessageKind::Warning,
                    QStringLiteral("Please first select and enable an input audio device or channel pair."));
        return;
    }
    if (stream->DeviceType == dtRecordAll && !fillRecordAllSources(stream))
        return;
    TAudioDeviceRecording &r = stream->DeviceRecording;
    r.EncodingPresetType = eptUnknown;

    // FRecordingStream is set before the stop because onRecordingStopped compares the stream with
    // it to decide whether to unlock the device selection.
    if (r.RecordingActive) {
        // The stop's notification re-enables the trees and clears the record-all list.
        FRecordingStream = stream;
        recording::StopRecording(*stream);
        emit RecordingStateChanged();
        return;
    }

    applySelectionsTo(r);
    bool ok = false;
    const QString bitRateText = ComboBoxBitRate->currentText();
    // Surrounding blanks are allowed, so " 320 " gives 320, while "320k" or an empty text ends
    // here with the message.
    const int bitRate = bitRateText.trimmed().toInt(&ok);
    if (!ok) {
        ShowMessage(TMessageKind::Error, QStringLiteral("'%1' is not a valid integer value.").arg(bitRateText));
        return;
    }
    r.BitRate = bitRate;

    // Without a checked button the type stays eptUnknown, and neither the extension nor the
    // format's limits are looked at.
    if (QRadioButton *button = selectedRadioButton()) {
        r.EncodingPresetType = presetTypeOf(button);
        EditInputRecordingFileName->setText(
            recording::ChangeFileExt(EditInputRecordingFileName->text(), recording::FormatExtension(r.EncodingPresetType)));
        // Comes after rate, depth, channels, bit rate and type have been stored in r, since r is
        // all the check is given. An empty text means that the format can take them.
        const QString limit = recording::CheckFormatLimits(r);
        if (!limit.isEmpty()) {
            ShowMessage(TMessageKind::Error, limit);
            return;
        }
    }
    // Mode -2 cannot be picked in the list; it reaches this point when the stream already had it
    // and nothing was selected instead.
    if (r.Channels == -2 && !stream->IsASIORoot) {
        ShowMessage(TMessageKind::Error,
                    QStringLiteral("Recording active channel pairs is only available with ASIO root devices."));
        return;
    }
    // The expanded name goes into the stream and the edit keeps the template, so the next start
    // expands it again with its own time.
    r.FileName =
        recording::ExpandFileNameTemplate(EditInputRecordingFileName->text(), QDateTime::currentDateTime()).toStdString();
    // A failed start is reported by an exception. The lines below run only after success, so a
    // failure leaves the button idle and the devices selectable.
    try {
        recording::StartRecording(*stream);
    } catch (const std::exception &error) {
        ShowMessage(TMessageKind::Error, QString::fromStdString(error.what()));
        return;
    }
    FRecordingStream = stream;
    setRecordButton(true);
    resetReadouts();
    // The devices stay locked until onRecordingStopped is called for this stream.
    if (FHost.SetDeviceSelectionEnabled)
        FHost.SetDeviceSelectionEnabled(false);
    RecordingInProgress = true;
    if (FHost.RefreshDeviceIcons)
        FHost.RefreshDeviceIcons();
    emit RecordingStateChanged();
}

// The inhibitors are updated whatever the outcome, as the click may have started a recording,
// stopped one or done neither.
void TRecordingPanel::RecordButtonClick()
{
    RecordDeviceStream(FHost.EditInputAudioDeviceStream ? FHost.EditInputAudioDeviceStream() : nullptr);
    UpdateInhibitors();
}

// Counts the running recordings in the whole input tree, not just the edited stream. No tree
// counts as no recordings, and a missing menu item as unchecked.
void TRecordingPanel::UpdateInhibitors()
{
    const TDeviceTree *tree = FHost.InputTree ? FHost.InputTree() : nullptr;
    const int active = tree ? recording::CountActiveRecordings(*tree) : 0;
    FInhibitor.Update(active, FHost.PreventSystemGoingToSleep && FHost.PreventSystemGoingToSleep->isChecked(),
                      FHost.PreventSystemDisplayTurnOff && FHost.PreventSystemDisplayTurnOff->isChecked());
}

// Two questions are kept apart: the button changes if the edited stream stopped, and the device
// selection is unlocked if the stream that locked it stopped. Other streams merely refresh the
// icons and the inhibitors.
void TRecordingPanel::onRecordingStopped(TAudioDeviceStream *stream)
{
    TAudioDeviceStream *edited = FHost.EditInputAudioDeviceStream ? FHost.EditInputAudioDeviceStream() : nullptr;
    if (stream == edited)
        setRecordButton(false);
    if (stream == FRecordingStream) {
        FRecordingStream = nullptr;
        // The sources are dropped with the end of the recording, so no pointers to devices that
        // may be closed later are kept.
        if (auto *all = dynamic_cast<TInputAudioDeviceStreamRecordAll *>(stream))
            all->InputDevicesAssigned.clear();
        if (FHost.SetDeviceSelectionEnabled)
            FHost.SetDeviceSelectionEnabled(true);
        RecordingInProgress = false;
    }
    if (FHost.RefreshDeviceIcons)
        FHost.RefreshDeviceIcons();
    // A recording may end while its device tree is being changed (a device closing), so the
    // inhibitors count the running recordings once that is over.
    QTimer::singleShot(0, this, &TRecordingPanel::UpdateInhibitors);
}

// The message comes last, so the inhibitors and the signal's listeners are up to date before a
// message box opens.
void TRecordingPanel::onRecordingFailed(TAudioDeviceStream *, const QString &message)
{
    UpdateInhibitors();
    emit RecordingStateChanged();
    ShowMessage(TMessageKind::Error, message);
}

// Makes the file name's extension and the edited stream's format follow the checked button. It
// relies on the button being checked already.
void TRecordingPanel::RadioButtonClick()
{
    QRadioButton *button = selectedRadioButton();
    if (!button)
        return;
    // With neither the add-on nor the external encoder, the hint is shown and both the file name
    // and the stream stay unchanged.
    if (button == RadioButtonAACMP4 && !recording::AACAddOnPresent() && !ExternalAACEncoderPresent()) {
        ShowAACHint();
        return;
    }
    const TEncodingPresetType type = presetTypeOf(button);
    EditInputRecordingFileName->setText(
        recording::ChangeFileExt(EditInputRecordingFileName->text(), recording::FormatExtension(type)));
    writeSelection([type](TAudioDeviceRecording &r) { r.EncodingPresetType = type; });
}

// Refreshes the readouts from the file on disk. It does nothing unless the edited stream is
// recording, so it may be called at any time.
void TRecordingPanel::UpdateInputRecordingStatus()
{
    TAudioDeviceStream *stream = FHost.EditInputAudioDeviceStream ? FHost.EditInputAudioDeviceStream() : nullptr;
    if (!stream || !stream->DeviceRecording.RecordingActive)
        return;
    const TAudioDeviceRecording &r = stream->DeviceRecording;
    const double elapsedMs = recording::DateTimeSpanMs(r.RecordingStartTime, recording::NowAsDateTime());
    LabelTimeElapsed->setText(recording::FormatElapsedTime(static_cast<int64_t>(elapsedMs)));
    const QString file = QString::fromStdString(r.FileNameActual);
    QFileInfo info(file);
    const qint64 size = info.exists() ? info.size() : 0;
    // A missing or still empty file counts as 1 byte, so the calculations below never get a size
    // of 0.
    const double written = size <= 0 ? 1.0 : static_cast<double>(size);
    // The volume is looked up through the file's folder. If it is not valid, the elapsed time is
    // already updated and the other three readouts keep their last text.
    const QStorageInfo storage(info.absolutePath());
    if (!storage.isValid())
        return;
    const double freeBytes = static_cast<double>(storage.bytesAvailable());
    LabelOutputFileSize->setText(recording::FormatFileSize(static_cast<uint64_t>(written)));
    LabelRemainingSpace->setText(QStringLiteral("~") + recording::FormatRemainingTime(freeBytes, written, elapsedMs));
    // The rate is optional; without a value the label keeps what it shows.
    if (const auto kbps = recording::AverageBitRateKbps(written, elapsedMs))
        LabelAverageBitRate->setText(QStringLiteral("~%1 kbps").arg(*kbps));
}

// Clears the list first, so without a settings file the result is an empty list and not the
// previous presets.
void TRecordingPanel::LoadFileNamePresets()
{
    FileNamePresets().clear();
    if (FHost.SettingsFileName.isEmpty())
        return;
    const TIniFile ini(FHost.SettingsFileName);
    FileNamePresets() = recording::LoadFileNamePresets(ini);
}

void TRecordingPanel::SaveFileNamePresets()
{
    // Without a settings file the presets last only as long as their list in memory.
    if (FHost.SettingsFileName.isEmpty())
        return;
    TIniFile ini(FHost.SettingsFileName);
    recording::SaveFileNamePresets(ini, FileNamePresets());
    ini.UpdateFile();
}

void TRecordingPanel::FillPresetsMenu()
{
    // clear() deletes the actions the menu owns, and their connections go with them, so repeated
    // filling does not pile up handlers.
    FPresetsMenu->clear();
    if (FileNamePresets().isEmpty()) {
        FPresetsMenu->addAction(NoPresetsCaption);
        return;
    }
    for (const QString &preset : FileNamePresets()) {
        QAction *item = FPresetsMenu->addAction(recording::PresetMenuCaption(preset));
        // The preset travels through the item's caption: PresetMenuCaption makes it and
        // PresetFromMenuCaption has to turn it back, so the two must be changed together.
        connect(item, &QAction::triggered, this, [this, item] { FileNameMenuPresetClick(item->text()); });
    }
}

void TRecordingPanel::FileNameMenuPresetClick(const QString &caption)
{
    EditInputRecordingFileName->setText(recording::ApplyFileNamePreset(EditInputRecordingFileName->text(),
                                                                       recording::PresetFromMenuCaption(caption)));
}

// show() does not wait, so the editor is still open when this returns. It calls back later: one
// function reads the current file name, the other stores the new presets and saves them at once.
TFormEditFileNamePresets *TRecordingPanel::OpenPresetsEditor()
{
    auto *editor = new TFormEditFileNamePresets(
        window(), FileNamePresets(), [this] { return EditInputRecordingFileName->text(); },
        [this](const QStringList &presets) {
            FileNamePresets() = presets;
            SaveFileNamePresets();
        });
    editor->show();
    return editor;
}

void TRecordingPanel::SaveDialogClick()
{
    // In the order of SaveDialogFilter. Filter numbers start at 1 and this array at 0, so a
    // checked MP3 button, entry 2, opens the dialog with filter 3.
    QRadioButton *byFilter[] = {RadioButtonWAV, RadioButtonFLAC, RadioButtonMP3,
                                RadioButtonAACMP4, RadioButtonOGG, RadioButtonOpus};
    TPathmoorDialog dialog;
    dialog.DialogType = TPathmoorDialog::dtSave;
    dialog.Filter = SaveDialogFilter;
    dialog.ParentWidget = window();
    dialog.FileName = EditInputRecordingFileName->text();
    dialog.FilterIndex = 1;
    for (int i = 0; i < 6; ++i)
        if (byFilter[i]->isChecked())
            dialog.FilterIndex = i + 1;
    if (!dialog.Execute())
        return;
    // The name is set before the format, because RadioButtonClick changes the extension of the
    // text that is in the edit.
    EditInputRecordingFileName->setText(dialog.FileName);
    const int index = dialog.FilterIndex;
    // Choosing FLAC gives filter 2 and byFilter[1]. If that button is checked already, nothing is
    // switched and the name stays as the dialog returned it.
    if (index >= 1 && index <= 6 && !byFilter[index - 1]->isChecked()) {
        byFilter[index - 1]->setChecked(true);
        RadioButtonClick();
    }
}

} // namespace velmora
