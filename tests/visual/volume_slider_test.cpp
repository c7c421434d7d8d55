// The vertical volume slider: range, scale, sections, mouse, shortcuts, focus and size.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "velmora/widgets/TVolumeSlider.h"

using velmora::widgets::TVolumeSlider;

namespace {

// Drives a volume slider that is never shown, using synthetic mouse and key events, and checks its
// value, signals, geometry and painted colours. Tests on the fixture each get a fresh slider,
// already sized to its hint. They express distances in slider units, which PixelsPerUnit converts
// to pixels, and Drag replays them as press, move and release on the handle. The two plain tests
// at the end build their own sliders, since they need a window with a rival for the focus or two
// densities side by side.
class SliderTest : public ::testing::Test {
protected:
    void SetUp() override { slider.resize(slider.sizeHint()); }

    // Drags the handle vertically by dy pixels (negative = up).
    void Drag(int dy) {
        // Taken before the press, because the handle moves during the drag; move and release are
        // both measured from this fixed point.
        const QPoint start = slider.thumbRect().center();
        QTest::mousePress(&slider, Qt::LeftButton, {}, start);
        // A move has no button of its own, so the left button is reported as held instead; that is
        // what marks the move as part of a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, dy)),
                         slider.mapToGlobal(QPointF(start + QPoint(0, dy))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&slider, &move);
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, start + QPoint(0, dy));
    }

    // Pixels per slider unit along the track.
    double PixelsPerUnit() const {
        // Widget y grows downwards, so value 0 has the larger y and the result is positive. It
        // stays fractional, and callers round only the final distance.
        return (slider.valueToY(0) - slider.valueToY(1500)) / 1500.0;
    }

    TVolumeSlider slider;
};

}  // namespace

// Values are tenths of a percent: 1000 is 100 %, and the maximum of 1500 is 150 %.
TEST_F(SliderTest, StartsAtUnityWithTheVolumeRange) {
    EXPECT_EQ(slider.minimum(), 0);
    EXPECT_EQ(slider.maximum(), 1500);
    EXPECT_EQ(slider.value(), 1000);
    EXPECT_EQ(slider.singleStep(), 10);
    EXPECT_EQ(slider.orientation(), Qt::Vertical);
    EXPECT_EQ(slider.focusPolicy(), Qt::NoFocus);
    // Higher values sit higher up.
    EXPECT_LT(slider.valueToY(1500), slider.valueToY(1000));
    EXPECT_LT(slider.valueToY(1000), slider.valueToY(0));
}

TEST_F(SliderTest, ScaleHasSixMainStepsOfFourSubStepsLabelledInPercent) {
    QStringList labels;
    QList<double> mainValues;
    int subTicks = 0;
    for (const auto& tick : slider.scaleTicks()) {
        if (tick.main) {
            labels << tick.label;
            mainValues << tick.value;
        } else {
            ++subTicks;
            EXPECT_TRUE(tick.label.isEmpty());
        }
    }
    EXPECT_EQ(labels, (QStringList{"0 %", "25 %", "50 %", "75 %", "100 %", "125 %", "150 %"}));
    EXPECT_EQ(mainValues, (QList<double>{0, 250, 500, 750, 1000, 1250, 1500}));
    EXPECT_EQ(subTicks, 6 * 3);  // three ticks inside each main step split it into four
    // 625 is 62.5 %, which shows that halves round up in the label.
    EXPECT_EQ(TVolumeSlider::scaleLabel(625), "63 %");
}

TEST_F(SliderTest, SectionsAreLimeUpToUnityAndRedAbove) {
    const auto sections = slider.scaleSections();
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].from, 0);
    EXPECT_EQ(sections[0].to, 1000);
    EXPECT_EQ(sections[0].colour, QColor(0, 255, 0, 200));
    EXPECT_EQ(sections[1].from, 1000);
    EXPECT_EQ(sections[1].to, 1500);
    EXPECT_EQ(sections[1].colour, QColor(255, 0, 0, 150));

    // And they are painted beside the track: a greenish pixel at 50 %, a reddish one at 125 %.
    const QImage shot = slider.grab().toImage();
    // Searches the whole pixel row at height y, so the test does not depend on how far from the
    // track the sections are painted.
    const auto findColour = [&shot](int y, auto matches) {
        for (int x = 0; x < shot.width(); ++x)
            if (matches(QColor(shot.pixel(x, y)))) return true;
        return false;
    };
    // The section colours are translucent and blend with what lies behind, so the limits are
    // loose. Over white, lime with alpha 200 gives about (55, 255, 0), and red with alpha 150
    // gives about (255, 105, 105).
    EXPECT_TRUE(findColour(slider.valueToY(500), [](QColor c) {
        return c.green() > 200 && c.red() < 120 && c.blue() < 120;
    }));
    EXPECT_TRUE(findColour(slider.valueToY(1250), [](QColor c) {
        return c.red() > 200 && c.green() < 150 && c.blue() < 150;
    }));
    EXPECT_FALSE(findColour(slider.valueToY(1250), [](QColor c) {
        return c.green() > 200 && c.red() < 120 && c.blue() < 120;
    }));
}

TEST_F(SliderTest, AClickOnTheTrackDoesNotJump) {
    QSignalSpy changes(&slider, &QAbstractSlider::valueChanged);
    const int x = slider.trackRect().center().x();
    // These values lie on both sides of the handle, which rests at 1000, so a page step or a jump
    // in either direction would show.
    for (int value : {100, 400, 1450}) {
        QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(x, slider.valueToY(value)));
        EXPECT_EQ(slider.value(), 1000) << value;
    }
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(SliderTest, DraggingTheHandleMovesByWholeSteps) {
    QSignalSpy changes(&slider, &QAbstractSlider::valueChanged);
    // Up is negative y, so this asks for 200 units more: 1000 to 1200. Rounding to whole pixels
    // makes the exact result uncertain, hence the tolerance of one step.
    Drag(-static_cast<int>(std::lround(200 * PixelsPerUnit())));
    EXPECT_NEAR(slider.value(), 1200, 10);
    EXPECT_EQ(slider.value() % 10, 0);
    EXPECT_GE(changes.count(), 1);
    EXPECT_FALSE(slider.isSliderDown());

    // From a value off the step grid the value keeps its offset.
    slider.setValue(1234);
    // Downwards by 300 units, from 1234 to about 934.
    Drag(static_cast<int>(std::lround(300 * PixelsPerUnit())));
    EXPECT_NEAR(slider.value(), 934, 10);
    // Steps count from the value at the start of the drag. Snapping to multiples of 10 would give
    // 930, and (930 - 1234) % 10 is -4, not 0.
    EXPECT_EQ((slider.value() - 1234) % 10, 0);
}

TEST_F(SliderTest, DraggingStopsAtTheEnds) {
    // 5000 pixels is far beyond the widget, so the value must be clamped. The second drag grips
    // the handle at its new place at the top, since Drag asks for thumbRect again.
    Drag(-5000);
    EXPECT_EQ(slider.value(), 1500);
    Drag(5000);
    EXPECT_EQ(slider.value(), 0);
}

TEST_F(SliderTest, DoubleClickReturnsToUnity) {
    slider.setValue(370);
    QSignalSpy changes(&slider, &QAbstractSlider::valueChanged);
    QTest::mouseDClick(&slider, Qt::LeftButton, {}, slider.trackRect().center());
    EXPECT_EQ(slider.value(), 1000);
    // A simulated double click also contains ordinary presses and releases. Exactly one change
    // proves that these did not move the value on the way from 370 to 1000.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toInt(), 1000);
}

TEST_F(SliderTest, KeypadShortcuts) {
    struct Case {
        int start;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int expected;
    };
    // Covers a step of 10 each way, clamping at both ends, and the reset to 1000. The arrow key is
    // listed because a plain QAbstractSlider would step on it.
    const Case cases[] = {
        {500, Qt::Key_Plus, Qt::KeypadModifier, 510},
        {500, Qt::Key_Minus, Qt::KeypadModifier, 490},
        {1500, Qt::Key_Plus, Qt::KeypadModifier, 1500},
        {0, Qt::Key_Minus, Qt::KeypadModifier, 0},
        {420, Qt::Key_Asterisk, Qt::KeypadModifier, 1000},
        // The same keys off the keypad are not shortcuts.
        {500, Qt::Key_Plus, Qt::NoModifier, 500},
        {500, Qt::Key_Minus, Qt::NoModifier, 500},
        {500, Qt::Key_Asterisk, Qt::ShiftModifier, 500},
        {500, Qt::Key_Up, Qt::NoModifier, 500},
    };
    for (const auto& c : cases) {
        slider.setValue(c.start);
        // The event goes straight to the slider, so no keyboard focus is needed.
        QTest::keyClick(&slider, c.key, c.modifiers);
        EXPECT_EQ(slider.value(), c.expected) << c.start << " key " << c.key;
    }
    // A window that owns the focus can forward the keys.
    slider.setValue(800);
    EXPECT_TRUE(slider.handleShortcutKey(Qt::Key_Plus, Qt::KeypadModifier));
    // The return value tells the forwarding window whether the key was used. The final 810 shows
    // that only the first call had an effect.
    EXPECT_FALSE(slider.handleShortcutKey(Qt::Key_A, Qt::NoModifier));
    EXPECT_EQ(slider.value(), 810);
}

TEST(VolumeSlider, NeverTakesTheKeyboardFocus) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    // The window is the parent and deletes the slider and the edit field when it goes out of
    // scope.
    auto* slider = new TVolumeSlider(96, &window);
    layout->addWidget(edit);
    layout->addWidget(slider);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    edit->setFocus();
    // Focus arrives asynchronously once the window is active. The test stops if the field never
    // gets it, as the checks below would then prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 5000));

    QTest::mouseClick(slider, Qt::LeftButton, {}, slider->thumbRect().center());
    QTest::mouseDClick(slider, Qt::LeftButton, {}, slider->trackRect().center());
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_FALSE(slider->hasFocus());
}

TEST(VolumeSlider, SizesFollowTheProgramDensity) {
    TVolumeSlider normal(96);
    TVolumeSlider doubled(192);
    EXPECT_EQ(normal.sizeHint().height(), 300);
    EXPECT_EQ(doubled.sizeHint().height(), 600);
    // The sliders are not in a layout, so they must be given their hinted size before the handle
    // and track rectangles can be compared.
    normal.resize(normal.sizeHint());
    doubled.resize(doubled.sizeHint());
    EXPECT_EQ(doubled.thumbRect().height(), 2 * normal.thumbRect().height());
    EXPECT_EQ(doubled.thumbRect().width(), 2 * normal.thumbRect().width());
    EXPECT_EQ(doubled.trackRect().width(), 2 * normal.trackRect().width());
    // The labels fit beside the scale at either density.
    EXPECT_GE(normal.sizeHint().width(), TVolumeSlider::kDesignWidth);
}
