#pragma once

#include <QCollator>
#include <QListView>
#include <QStringList>

class QStringListModel;

namespace kelvara {

// A list of text lines to pick one from. A sorted list keeps its lines in alphabetical
// order as a person reads it (case-insensitive, by the user's locale), whatever the
// order of adding; an unsorted one keeps the order of adding. A line may hold line feeds
// and stays one line. The lines live in a model, so a whole list is set in one step
// however long it is.
class ListBox : public QListView {
    Q_OBJECT

  public:
    ListBox(bool sorted, QWidget* parent);

    // Adds `text` at its place; returns that position. Equal lines keep their order.
    int AddString(const QString& text);
    // Replaces every line at once (a sorted list sorts them first).
    void SetLines(QStringList lines);
    // Deletes the line at `position`; returns the number of lines left, or -1 when there
    // is no such line.
    int DeleteString(int position);
    int Count() const;
    // The line at `position`; empty when there is none.
    QString Line(int position) const;
    // The position of the selected line, or -1.
    int SelectedPosition() const;
    // Selects the line at `position` and makes it current.
    void Select(int position);
    // Lines longer than the list is wide wrap between words instead of being cut.
    void WrapLongLines();

  private:
    bool sorted;
    QCollator collator;
    QStringListModel* lines;
};

}  // namespace kelvara
