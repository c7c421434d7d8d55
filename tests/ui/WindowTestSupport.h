// Aims: what the main window's tests share: the density the program was started at, and a
// fixture that makes the real main window in a throw-away home with its message boxes answered
// by the test.
#pragma once

#include "velmora/app/Folders.h"
#include "velmora/app/FormSettings.h"
#include "velmora/app/MessageBoxes.h"
#include "velmora/engine/InputAudioDeviceStream.h"
#include "velmora/panels/DevicePanels.h"
#include "velmora/panels/MessageBoxes.h"
#include "velmora/ui/FormMain.h"

#include "../app/TempHome.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::window_test {

// The density the settings file asked for when the test program started (96 unless
// "--scaling=N" was given).
extern int RequestedScalingDPI;

// The input whose node in the window's input tree shows this text (null when there is none).
inline TInputAudioDeviceStream *InputNamed(const TFormMain &window, const std::string &text)
{
    TInputAudioDeviceStream *found = nullptr;
    window.DevicePanels->Trees.InputTree.ForEach([&](TDeviceTreeNode &node) {
        if (!found && node.Text == text)
            found = dynamic_cast<TInputAudioDeviceStream *>(node.Data.get());
    });
    return found;
}

class MainWindowFixture : public ::testing::Test {
protected:
    MainWindowFixture()
    {
        FPreviousDlg = SetMessageDlgHandlerForTesting([this](TMsgDlgType, const QString &text, QMessageBox::StandardButtons) {
            Boxes << text;
            return QMessageBox::Cancel;
        });
        FPreviousBox = panels::SetMessageBoxHook([this](TMessageKind, const QString &text, QMessageBox::StandardButtons) {
            Boxes << text;
            return QMessageBox::Cancel;
        });
    }
    ~MainWindowFixture() override
    {
        Window.reset(); // the shut-down order closes every device
        Settings.reset();
        SetMessageDlgHandlerForTesting(std::move(FPreviousDlg));
        panels::SetMessageBoxHook(std::move(FPreviousBox));
    }
    // Makes and shows the window as the program does, and lets the first layout and paint run;
    // moreSettings are further sections of the settings file it starts with.
    void Start(const QByteArray &moreSettings = {})
    {
        // No start-up hint: its modal loop would wait for a click.
        TempHome::WriteFile(GetSettingsFileName(), "[Hints]\nShow style hint=0\n" + moreSettings);
        Settings = std::make_unique<TFormSettings>();
        Window = std::make_unique<TFormMain>(Settings.get());
        Window->show();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // The loopback input of a sink of the run's servers (null when the window lists none).
    TInputAudioDeviceStream *Loopback(const char *sink) { return InputNamed(*Window, std::string(sink) + " (loopback)"); }

    TempHome Home;
    std::unique_ptr<TFormSettings> Settings;
    std::unique_ptr<TFormMain> Window;
    QStringList Boxes; // texts of the message boxes shown, in order

private:
    TMessageDlgHandler FPreviousDlg;
    panels::TMessageBoxHook FPreviousBox;
};

} // namespace velmora::window_test
