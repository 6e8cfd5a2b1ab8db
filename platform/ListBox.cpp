#include "platform/ListBox.h"

#include <QLocale>
#include <QStringListModel>
#include <algorithm>

namespace kelvara {
namespace {

// The C locale (a machine with no language set) would compare code points, putting
// "Ё" before every other capital; then the language-neutral alphabetical order serves.
QLocale CollationLocale() {
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English) : locale;
}

}  // namespace

ListBox::ListBox(bool sorted, QWidget* parent)
    : QListView(parent),
      sorted(sorted),
      collator(CollationLocale()),
      lines(new QStringListModel(this)) {
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    setModel(lines);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

int ListBox::AddString(const QString& text) {
    int position = Count();
    if (sorted) {
        // The first line that sorts after `text`, so that equal lines keep their order.
        const QStringList all = lines->stringList();
        const auto after = std::upper_bound(
            all.begin(), all.end(), text,
            [this](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        position = static_cast<int>(after - all.begin());
    }
    lines->insertRows(position, 1);
    lines->setData(lines->index(position), text);
    return position;
}

void ListBox::SetLines(QStringList all) {
    if (sorted) {
        std::stable_sort(all.begin(), all.end(), [this](const QString& a, const QString& b) {
            return collator.compare(a, b) < 0;
        });
    }
    lines->setStringList(all);
}

int ListBox::DeleteString(int position) {
    if (position < 0 || position >= Count()) return -1;
    lines->removeRows(position, 1);
    return Count();
}

int ListBox::Count() const {
    return lines->rowCount();
}

QString ListBox::Line(int position) const {
    return lines->index(position).data().toString();
}

int ListBox::SelectedPosition() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.front().row();
}

void ListBox::Select(int position) {
    setCurrentIndex(lines->index(position));
}

void ListBox::WrapLongLines() {
    setWordWrap(true);
    setTextElideMode(Qt::ElideNone);
    // Laid out again at each width, so that the lines wrap where the list ends now.
    setResizeMode(QListView::Adjust);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

}  // namespace kelvara
