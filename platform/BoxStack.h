#pragma once

class QWidget;

namespace kelvara {

// The message boxes open now, in the order they opened, and where the keyboard goes
// when one closes: to the newest box still open, else back to the widget that had it
// before the first of them opened. User-interface thread only.
class BoxStack {
  public:
    // `box` is shown now (by MessageBox.cpp). `quietly`: it must not take the keyboard,
    // and is handed back to where it was should the window system give it one anyway,
    // until the user clicks the box.
    static void Push(QWidget* box, bool quietly);
    // After a dialog of the program's own: the keyboard to the front box that may have
    // it, else to `widget` (where it was before the dialog; null: left as it is).
    static void ReturnKeyboard(QWidget* widget);
    // The newest box still open; null: none.
    static QWidget* Front();
    // Presses the front box's default button; false when no box is open.
    static bool AnswerFront();
    // Puts every open box above the program's other windows, the newest on top: a window
    // that appears later (a wait window) must not hide a box.
    static void RaiseAll();
};

}  // namespace kelvara
