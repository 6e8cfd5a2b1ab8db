#pragma once

#include <QCollator>
#include <QListWidget>

namespace kelvara {

// A list of text lines to pick one from. A sorted list keeps its lines in alphabetical
// order as a person reads it (case-insensitive, by the user's locale), whatever the
// order of adding; an unsorted one keeps the order of adding. A line may hold line feeds
// and stays one line.
class ListBox : public QListWidget {
    Q_OBJECT

  public:
    ListBox(bool sorted, QWidget* parent);

    // Adds `text` at its place; returns that position. Equal lines keep their order.
    int AddString(const QString& text);
    // Deletes the line at `position`; returns the number of lines left, or -1 when there
    // is no such line.
    int DeleteString(int position);
    // The position of the selected line, or -1.
    int SelectedPosition() const;

  private:
    bool sorted;
    QCollator collator;
};

}  // namespace kelvara
