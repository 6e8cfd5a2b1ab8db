#include "platform/ListBox.h"

#include <QLocale>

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
    : QListWidget(parent), sorted(sorted), collator(CollationLocale()) {
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

int ListBox::AddString(const QString& text) {
    int position = count();
    if (sorted) {
        // The first line that sorts after `text`, so that equal lines keep their order.
        int low = 0;
        int high = count();
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (collator.compare(text, item(middle)->text()) < 0) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        position = low;
    }
    insertItem(position, text);
    return position;
}

int ListBox::DeleteString(int position) {
    if (position < 0 || position >= count()) return -1;
    delete takeItem(position);
    return count();
}

int ListBox::SelectedPosition() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.front().row();
}

}  // namespace kelvara
