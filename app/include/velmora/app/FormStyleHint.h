// Aims: the hint shown once after start that offers a dark style. It exists only while it is
// shown; closing it in any way stores "Hints"/"Show style hint".
// User-interface thread only.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace velmora {

class ISettingsHost;
class TFormSettings;

class TFormStyleHint : public QDialog {
    Q_OBJECT
public:
    TFormStyleHint(TFormSettings *settings, ISettingsHost *host, QWidget *parent = nullptr);

    void LabelLightClick();
    void LabelDarkClick();
    void Button1Click();

    QLabel *Image1 = nullptr;
    QLabel *LabelHint1 = nullptr;
    QLabel *LabelLight = nullptr;
    QLabel *LabelDark = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QPushButton *Button1 = nullptr;

protected:
    void done(int r) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void SwitchTo(const QString &listName, const QString &engineName);
    void FormClose();
    TFormSettings *FSettings;
    ISettingsHost *FHost;
    bool FClosed = false;
};

} // namespace velmora
