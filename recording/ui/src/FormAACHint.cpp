// Aims: the "AAC/MP4 Hints" dialog (see the header).
#include "velmora/recording/ui/FormAACHint.h"

#include "velmora/app/Icons.h"
#include "velmora/app/WebSearch.h"
#include "velmora/qt/Desktop.h"
#include "velmora/recording/AACAddOn.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// A label that opens its target on a click, underlined while the mouse is over it.
class LinkLabel : public QLabel {
public:
    // Keeps only the index; the target is worked out by LinkTarget at the moment of the click.
    LinkLabel(const QString &text, int index, QWidget *parent) : QLabel(text, parent), FIndex(index)
    {
        setCursor(Qt::PointingHandCursor);
        QPalette p = palette();
        // QLabel draws its text in the WindowText role, so giving that role the palette's link
        // colour makes plain text look like a link without rich text.
        p.setColor(QPalette::WindowText, palette().color(QPalette::Link));
        setPalette(p);
    }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        setUnderline(true);
        QLabel::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        setUnderline(false);
        QLabel::leaveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QLabel::mouseReleaseEvent(event);
        qt::OpenDocument(TFormAACHint::LinkTarget(FIndex));
    }

private:
    void setUnderline(bool on)
    {
        // font() gives a copy, so the change shows only once it is set back on the label.
        QFont f = font();
        f.setUnderline(on);
        setFont(f);
    }
    int FIndex;
};

} // namespace

// The indexes follow the order of the captions in the constructor, so the two must change
// together. Index 3 and any other value fall to the default, the program folder. The folder name
// is joined without a separator, which relies on ExecutableFolder ending in a slash.
QString TFormAACHint::LinkTarget(int index)
{
    const QString programFolder = QString::fromStdString(recording::ExecutableFolder());
    switch (index) {
    case 0: return WebSearchAddress(QStringLiteral("faac download"));
    case 1: return programFolder + QStringLiteral("Encoders/");
    case 2: return HomePageUrl;
    default: return programFolder;
    }
}

TFormAACHint::TFormAACHint(QWidget *owner) : QDialog(owner)
{
    // The dialog deletes itself on closing, so it has to be created with new, and a pointer to it
    // must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("AAC/MP4 Hints"));
    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(QStringLiteral(" Information: "), this);
    auto *groupLayout = new QVBoxLayout(group);

    auto *flag = new QLabel(group);
    const QIcon icon = GetResourceIconHandle(QStringLiteral("FLAG"), 256, 64, devicePixelRatioF());
    // Without the icon the label stays empty and the rest of the dialog is unaffected.
    if (!icon.isNull())
        flag->setPixmap(icon.pixmap(64, 64));
    groupLayout->addWidget(flag);

    const QString programFolder = QString::fromStdString(recording::ExecutableFolder());
    // Both values go in with a single arg call, which replaces the placeholders in one pass. With
    // chained calls, a "%1" or "%2" inside an inserted text could be taken for a placeholder. The
    // first value fills both places marked %1.
    auto *text = new QLabel(
        QStringLiteral("  Because of licensing issues AAC/MP4 encoding is not enabled by default. Download 'faac' for MP4 "
                       "or '%1' for AAC and copy files into the app.'s 'Encoders' folder (eg. '%2Encoders/') (or in "
                       "case of '%1' into the app's root folder) and AAC/MP4 encoding option will be enabled.")
            .arg(QString::fromLatin1(recording::AACAddOnFileName), programFolder),
        group);
    text->setWordWrap(true);
    groupLayout->addWidget(text);
    groupLayout->addWidget(new QLabel(QStringLiteral("You can use the links below to obtain the encoders:"), group));
    const QString addOn = QString::fromLatin1(recording::AACAddOnFileName);
    const QString captions[4] = {
        QStringLiteral("Search Google for 'faac' MP4/AAC"),
        QStringLiteral("Open the folder where to put the 'faac' encoder"),
        QStringLiteral("Download '%1' package AAC").arg(addOn),
        QStringLiteral("Open the folder where to put the '%1' encoder").arg(addOn),
    };
    // The loop counter serves as position in Links, as caption and as LinkTarget index, which ties
    // each text to what it opens.
    for (int i = 0; i < 4; ++i) {
        Links[i] = new LinkLabel(captions[i], i, group);
        groupLayout->addWidget(Links[i]);
    }
    layout->addWidget(group);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // accept ends in QDialog::done, which honours WA_DeleteOnClose too, so the Ok button also
    // frees the dialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // Escape closes the dialog as QDialog does; the size stays as laid out.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace velmora
