// The two-state on/off switch: its states, its pictures and its size.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "velmora/widgets/TOnOffSwitch.h"

using velmora::widgets::TOnOffSwitch;

namespace {

// Each test builds its own switch, drives it with simulated clicks or setters, and then reads back
// its state, its signals or its painted pixels. The switch is never shown: grab() renders it at
// its current size, so tests that depend on geometry resize it first. Solid supplies one-colour
// pictures, which lets the single pixel read by CentrePixel tell which picture was drawn.
QPixmap Solid(QSize size, QColor colour) {
    QPixmap pixmap(size);
    pixmap.fill(colour);
    return pixmap;
}

QRgb CentrePixel(QWidget& widget) {
    const QImage shot = widget.grab().toImage();
    return shot.pixel(shot.width() / 2, shot.height() / 2);
}

}  // namespace

TEST(OnOffSwitch, UserClicksFlipItAndAnnounceThemselves) {
    TOnOffSwitch button;
    button.resize(button.sizeHint());
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    EXPECT_FALSE(button.isChecked());

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(button.isChecked());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(button.isChecked());
    // Stops the test here on a wrong count, because the at(0) and at(1) lookups below need both
    // records. The argument of clicked is the state after the flip: true, then false.
    ASSERT_EQ(clicks.count(), 2);
    EXPECT_TRUE(clicks.at(0).at(0).toBool());
    EXPECT_FALSE(clicks.at(1).at(0).toBool());
}

TEST(OnOffSwitch, SettingFromCodeDoesNotCountAsAClick) {
    TOnOffSwitch button;
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    QSignalSpy toggles(&button, &QAbstractButton::toggled);
    // setChecked on a QAbstractButton emits toggled but not clicked, so a listener on clicked
    // hears user actions only.
    button.setChecked(true);
    EXPECT_TRUE(button.isChecked());
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(toggles.count(), 1);
}

TEST(OnOffSwitch, DisabledSwitchKeepsItsStateAgainstClicks) {
    // The record-all device: ticked and disabled.
    TOnOffSwitch button;
    button.resize(button.sizeHint());
    // The state is set before disabling, so the click below has a ticked switch it could wrongly
    // untick.
    button.setChecked(true);
    button.setEnabled(false);
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(button.isChecked());
    EXPECT_EQ(clicks.count(), 0);
}

TEST(OnOffSwitch, ShowsTheOffPictureUntickedAndTheOnPictureTicked) {
    TOnOffSwitch button;
    button.resize(button.sizeHint());
    button.setPictures(Solid(button.pictureSize(), Qt::blue), Solid(button.pictureSize(), Qt::green));
    EXPECT_EQ(CentrePixel(button), QColor(Qt::blue).rgb());
    button.setChecked(true);
    EXPECT_EQ(CentrePixel(button), QColor(Qt::green).rgb());

    // Disabled and ticked still shows the "ON" picture, greyed out.
    button.setEnabled(false);
    const QColor disabled = QColor::fromRgb(CentrePixel(button));
    EXPECT_NE(disabled.rgb(), QColor(Qt::green).rgb());
    EXPECT_NE(disabled.rgb(), QColor(Qt::blue).rgb());
    // Saturation runs from 0 for grey to 255 for pure green, so a value under 100 means most of
    // the colour is gone.
    EXPECT_LT(disabled.hsvSaturation(), 100);
}

TEST(OnOffSwitch, TakesItsPicturesFromIconsToo) {
    TOnOffSwitch button(192);
    button.resize(button.sizeHint());
    // The icons hold only 72x36 pixmaps, while at 192 dpi the switch is 144x72, so the picture has
    // to come out enlarged to twice its size.
    button.setPictures(QIcon(Solid(QSize(72, 36), Qt::blue)), QIcon(Solid(QSize(72, 36), Qt::green)));
    EXPECT_EQ(button.picture(false).size(), QSize(144, 72));
    EXPECT_EQ(CentrePixel(button), QColor(Qt::blue).rgb());
    button.setChecked(true);
    EXPECT_EQ(CentrePixel(button), QColor(Qt::green).rgb());
}

TEST(OnOffSwitch, PicturesAreDrawnCentredInProportion) {
    TOnOffSwitch button;
    // At 100x36 the 72 pixel wide picture leaves (100 - 72) / 2 = 14 pixels on each side and
    // covers x 14 to 85. Hence x 15 is red while 12 and 88 are not.
    button.resize(100, 36);
    // A 2:1 picture in a wider switch: bars of nothing left and right.
    button.setPictures(Solid(QSize(72, 36), Qt::red), Solid(QSize(72, 36), Qt::red));
    const QImage shot = button.grab().toImage();
    EXPECT_EQ(shot.pixel(50, 18), QColor(Qt::red).rgb());
    EXPECT_EQ(shot.pixel(15, 18), QColor(Qt::red).rgb());
    EXPECT_NE(shot.pixel(12, 18), QColor(Qt::red).rgb());
    EXPECT_NE(shot.pixel(88, 18), QColor(Qt::red).rgb());
}

TEST(OnOffSwitch, WithoutPicturesTheStatesStillLookDifferent) {
    TOnOffSwitch button;
    button.resize(button.sizeHint());
    const QImage off = button.grab().toImage();
    button.setChecked(true);
    const QImage on = button.grab().toImage();
    EXPECT_NE(off, on);
}

TEST(OnOffSwitch, SizeFollowsTheProgramDensity) {
    struct Case {
        int dpi;
        QSize size;
    };
    // The expected size is 72x36 times dpi / 96, for example 120 dpi gives 90x45.
    const Case cases[] = {{96, {72, 36}}, {120, {90, 45}}, {144, {108, 54}}, {168, {126, 63}},
                          {192, {144, 72}}};
    for (const auto& c : cases) {
        TOnOffSwitch button(c.dpi);
        EXPECT_EQ(button.sizeHint(), c.size) << c.dpi;
        EXPECT_EQ(button.pictureSize(), c.size) << c.dpi;
    }
    TOnOffSwitch button;
    // Changing the density after construction must give the same size as passing it to the
    // constructor.
    button.setDPI(192);
    EXPECT_EQ(button.sizeHint(), QSize(144, 72));
}
