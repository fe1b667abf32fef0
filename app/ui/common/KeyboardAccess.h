#pragma once
#include <QWidget>
#include <initializer_list>
#include <vector>

namespace quorvex::gui {

// What every window of the program does for people who use the keyboard:
// the focus is drawn from the first moment (not only after a first Tab), and
// Enter presses the focused push button (the default button otherwise, as
// the window decides), and Tab goes in reading order when the window shows. Call once the window's buttons
// exist; buttons added later are covered too.
void prepareKeyboardAccess(QWidget* window);

// Whether `a` comes before `b` when reading the window: row by row from the
// top (widgets whose vertical middles lie within each other's height share a
// row), left to right within a row.
bool readsBefore(const QWidget* a, const QWidget* b);

// Puts the Tab order of the window's visible widgets into reading order;
// done by prepareKeyboardAccess each time the window is shown.
void orderTabByReading(QWidget* window);

// Tab goes through the widgets in this order.
void chainTabOrder(std::initializer_list<QWidget*> widgets);

// The widgets Tab visits in a window, in the order it visits them, from the
// first one after the window itself: visible, enabled, taking focus by Tab.
std::vector<QWidget*> tabChain(QWidget* window);

}  // namespace quorvex::gui
