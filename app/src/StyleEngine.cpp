// Aims: applying styles to the application.
#include "velmora/app/StyleEngine.h"

#include "velmora/app/UIColors.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>

namespace velmora {

namespace {
// Switches the application between the platform's look and the built-in styles, and answers which
// colours are in force. The platform's style key and palette are captured once, before the first
// switch, so that Apply can return to them later. One shared state object holds them together with
// the active style's name, which the query methods read.
struct EngineState {
    bool initialised = false;
    QString platformStyleKey;
    QPalette platformPalette;
    QString active = PlatformStyleName;
};
EngineState &State()
{
    static EngineState s;
    return s;
}
} // namespace

void TStyleEngine::Init()
{
    auto &s = State();
    // A second capture would take a built-in style's palette for the platform's, so later calls do
    // nothing.
    if (s.initialised) return;
    s.initialised = true;
    if (QApplication::style()) s.platformStyleKey = QApplication::style()->name();
    s.platformPalette = QApplication::palette();
}

bool TStyleEngine::Apply(const QString &name, bool showError, QWidget *parent)
{
    Init();
    auto &s = State();
    if (name.compare(PlatformStyleName, Qt::CaseInsensitive) == 0) {
        // QApplication takes ownership of the new style object and deletes the previous one.
        if (!s.platformStyleKey.isEmpty()) QApplication::setStyle(QStyleFactory::create(s.platformStyleKey));
        QApplication::setPalette(s.platformPalette);
        qApp->setStyleSheet(QString());
        s.active = PlatformStyleName;
        return true;
    }
    const auto def = FindBuiltInStyle(name);
    // An unknown name leaves the style, palette, sheet and active name as they were.
    if (!def) {
        if (showError)
            QMessageBox::critical(parent, QStringLiteral("Error"), QStringLiteral("Style '%1' not found.").arg(name),
                                  QMessageBox::Cancel);
        return false;
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(def->Palette());
    qApp->setStyleSheet(def->StyleSheet());
    // Stores the table's spelling, not the caller's: the lookup ignores case, but Enabled()
    // compares exactly.
    s.active = def->Name;
    return true;
}

QString TStyleEngine::ActiveStyleName() { return State().active; }

bool TStyleEngine::Enabled() { return State().active != PlatformStyleName; }

TStyleColors TStyleEngine::ActiveColors()
{
    // The platform style has no table entry, so its colours come from the captured palette, with
    // Mid in the place of the grid colour.
    if (const auto def = FindBuiltInStyle(State().active)) return def->Colors();
    const QPalette p = PlatformPalette();
    return {p.color(QPalette::Window), p.color(QPalette::Mid), p.color(QPalette::Base)};
}

QPalette TStyleEngine::PlatformPalette()
{
    Init();
    return State().platformPalette;
}

bool IsLightWindowColor()
{
    const QColor c = TStyleEngine::Enabled() ? TStyleEngine::ActiveColors().scWindow
                                             : TStyleEngine::PlatformPalette().color(QPalette::Base);
    return IsLightColor(c);
}

} // namespace velmora
