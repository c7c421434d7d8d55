// Aims: makes one recording inside an installed copy of the program, the way a user would, for
// the packaging tests. Preloaded into the program (LD_PRELOAD), it waits for the main window,
// selects the input whose tree text contains VELMORA_DRIVER_INPUT, switches it on, picks the
// "AAC/MP4" format, sets the file name VELMORA_DRIVER_RECORD (its extension follows the format),
// presses the record button, stops after VELMORA_DRIVER_SECONDS and closes the window, which
// ends the program as its close box does. Every step is reported on standard error as a line
// "velmora-driver: ..."; a message box, a dialog or a step that does not happen in time ends the
// run with "velmora-driver: failed: ...". Without VELMORA_DRIVER_RECORD it does nothing.
#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstdio>

namespace {

void Say(const QString &line)
{
    std::fprintf(stderr, "velmora-driver: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

class Driver : public QObject {
public:
    Driver() : QObject(qApp)
    {
        FFile = qEnvironmentVariable("VELMORA_DRIVER_RECORD");
        FInput = qEnvironmentVariable("VELMORA_DRIVER_INPUT");
        FSeconds = qEnvironmentVariableIntValue("VELMORA_DRIVER_SECONDS");
        if (FSeconds <= 0) FSeconds = 3;
        connect(&FTimer, &QTimer::timeout, this, [this] { Step(); });
        FTimer.start(200);
        FStepDeadline = QDeadlineTimer(120000);
    }

private:
    enum class TState { Window, Input, Switch, Record, Recording, Stopping, Done };

    QWidget *Window() const
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->findChild<QTreeWidget *>(QStringLiteral("TreeViewInputDevices"))) return w;
        return nullptr;
    }
    // The recording panel's widgets are found by their class and caption.
    QWidget *Panel() const
    {
        for (QWidget *w : FWindow->findChildren<QWidget *>())
            if (QByteArray(w->metaObject()->className()).endsWith("TRecordingPanel")) return w;
        return nullptr;
    }
    QToolButton *RecordButton() const
    {
        for (QToolButton *b : FPanel->findChildren<QToolButton *>())
            if (b->text().contains(QStringLiteral("recording"))) return b;
        return nullptr;
    }
    // A message box or any other dialog stops the run: it names what went wrong.
    bool DialogShown()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w == FWindow || !qobject_cast<QDialog *>(w)) continue;
            auto *box = qobject_cast<QMessageBox *>(w);
            Fail(QStringLiteral("a dialog is shown: ") + (box ? box->text() : w->windowTitle()));
            w->close();
            return true;
        }
        return false;
    }
    void Fail(const QString &why)
    {
        Say(QStringLiteral("failed: ") + why);
        FState = TState::Done;
        FTimer.stop();
        if (FWindow) FWindow->close();
    }
    void Next(TState state, int deadlineMs = 60000)
    {
        FState = state;
        FStepDeadline = QDeadlineTimer(deadlineMs);
    }

    // A click may open a modal box whose own loop runs this timer again: that turn only looks
    // for the box.
    void Step()
    {
        if (FState == TState::Done) return;
        if (FWindow && DialogShown()) return;
        if (FBusy) return;
        FBusy = true;
        Act();
        FBusy = false;
    }

    void Act()
    {
        if (FStepDeadline.hasExpired()) {
            Fail(QStringLiteral("step %1 did not happen in time").arg(int(FState)));
            return;
        }
        switch (FState) {
        case TState::Window:
            FWindow = Window();
            if (!FWindow) return;
            FPanel = Panel();
            if (!FPanel) return Fail(QStringLiteral("no recording panel"));
            Say(QStringLiteral("window shown"));
            Next(TState::Input);
            return;
        case TState::Input: {
            auto *tree = FWindow->findChild<QTreeWidget *>(QStringLiteral("TreeViewInputDevices"));
            QStringList seen;
            for (QTreeWidgetItemIterator it(tree); *it; ++it) {
                seen << (*it)->text(0);
                if ((*it)->text(0).contains(FInput)) {
                    tree->setCurrentItem(*it);
                    Say(QStringLiteral("input selected: ") + (*it)->text(0));
                    Next(TState::Switch);
                    return;
                }
            }
            if (FStepDeadline.remainingTime() < 1000) Say(QStringLiteral("inputs listed: ") + seen.join(QStringLiteral(" | ")));
            return;
        }
        case TState::Switch: {
            auto *on = FWindow->findChild<QAbstractButton *>(QStringLiteral("scCheckBoxInputDeviceEnable"));
            if (!on) return Fail(QStringLiteral("no on/off switch"));
            if (!on->isChecked()) on->click();
            if (FState == TState::Done || !on->isChecked()) return;
            Say(QStringLiteral("input switched on"));
            Next(TState::Record);
            return;
        }
        case TState::Record: {
            QLineEdit *edit = nullptr;
            for (QLineEdit *e : FPanel->findChildren<QLineEdit *>(Qt::FindDirectChildrenOnly)) edit = edit ? edit : e;
            QRadioButton *aac = nullptr;
            for (QRadioButton *r : FPanel->findChildren<QRadioButton *>())
                if (r->text() == QStringLiteral("AAC/MP4")) aac = r;
            QToolButton *record = RecordButton();
            if (!edit || !aac || !record) return Fail(QStringLiteral("the recording panel lacks its controls"));
            edit->setText(FFile + QStringLiteral(".wav"));
            aac->click();
            Say(QStringLiteral("file ") + edit->text());
            Next(TState::Recording, FSeconds * 1000 + 60000);
            FRecordingSince = QDeadlineTimer(FSeconds * 1000);
            record->click();
            return;
        }
        case TState::Recording:
            if (!RecordButton() || !RecordButton()->text().contains(QStringLiteral("Stop"))) {
                return Fail(QStringLiteral("the recording did not start"));
            }
            if (!FRecordingSince.hasExpired()) return;
            Say(QStringLiteral("recording ran %1 s").arg(FSeconds));
            Next(TState::Stopping);
            RecordButton()->click();
            return;
        case TState::Stopping:
            if (!RecordButton() || !RecordButton()->text().contains(QStringLiteral("Start"))) return;
            Say(QStringLiteral("recording stopped"));
            FState = TState::Done;
            FTimer.stop();
            FWindow->close();
            return;
        case TState::Done:
            return;
        }
    }

    QString FFile, FInput;
    int FSeconds = 3;
    QTimer FTimer;
    QDeadlineTimer FStepDeadline, FRecordingSince;
    TState FState = TState::Window;
    bool FBusy = false;
    QWidget *FWindow = nullptr;
    QWidget *FPanel = nullptr;
};

void StartDriver()
{
    if (qEnvironmentVariableIsEmpty("VELMORA_DRIVER_RECORD")) return;
    // Called while the application object is being made: the driver starts once its event loop
    // turns, in a program with widgets only.
    QTimer::singleShot(0, qApp, [] {
        if (qobject_cast<QApplication *>(qApp)) new Driver;
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartDriver)
