// Aims: checks of how controls lie in a window that hold whatever the design's numbers are:
// every control inside its group box's frame and below its title, none squeezed below the size
// its text needs, none overlapping another.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionGroupBox>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::testing {

// The area inside a group box's frame, below its title, in the box's coordinates.
inline QRect GroupBoxInterior(const QGroupBox *box)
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

inline bool IsControl(const QWidget *w)
{
    return qobject_cast<const QLabel *>(w) || qobject_cast<const QLineEdit *>(w) ||
           qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QComboBox *>(w);
}

// The visible controls under `root` (a combo box's own parts are not looked into), and the
// group boxes among its descendants.
inline void CollectControls(QWidget *root, std::vector<QWidget *> &controls, std::vector<QGroupBox *> &boxes)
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
        CollectControls(w, controls, boxes);
    }
}

inline std::string Describe(const QWidget *w, const QRect &r)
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

// Every control of a group box (and of the group boxes inside it) lies inside the frame, below
// the title, is not smaller than its text needs, and overlaps no other control; inner group
// boxes hold their own controls and overlap none of the others.
inline void ExpectTidyGroupBox(QGroupBox *Box)
{
    const auto InBox = [Box](const QWidget *w) { return QRect(w->mapTo(Box, QPoint(0, 0)), w->size()); };
    std::vector<QWidget *> controls;
    std::vector<QGroupBox *> boxes;
    CollectControls(Box, controls, boxes);
    const QRect interior = GroupBoxInterior(Box);
    for (QWidget *w : controls) {
        const QRect r = InBox(w);
        EXPECT_TRUE(interior.contains(r)) << Describe(w, r) << " is not inside the frame "
                                          << Describe(Box, interior);
        QSize needed = w->minimumSizeHint().expandedTo(
            qobject_cast<QLineEdit *>(w) ? QSize(0, w->sizeHint().height()) : w->sizeHint());
        // A push button's size hint has the style's minimum width; what it needs is room for its
        // text (and icon).
        if (auto *button = qobject_cast<const QPushButton *>(w)) {
            const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            needed.setWidth(std::min(needed.width(),
                                     button->fontMetrics().horizontalAdvance(button->text()) + icon + 2 * margin));
        }
        // A picture scales to its label: only text can be cut.
        auto *label = qobject_cast<const QLabel *>(w);
        if (label && label->text().isEmpty())
            continue;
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

} // namespace velmora::testing
