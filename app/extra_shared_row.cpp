/*
 * Places cells side by side, each at its hinted width plus an equal share of the spare width, from
 * a list of items that the row owns and that invalidates the layout whenever an item is added or
 * taken.
 */
#include "app/extra_shared_row.h"

ExtraSharedRow::ExtraSharedRow() {
    setContentsMargins(0, 0, 0, 0);
}

ExtraSharedRow::~ExtraSharedRow() {
    // QLayout leaves deleting its items to the subclass; the widgets in the cells belong to their
    // parent widget and stay.
    while (!cells_.isEmpty())
        delete cells_.takeLast();
}

void ExtraSharedRow::add_cell(QLayout* cell) {
    addChildLayout(cell);
    addItem(cell);
}

void ExtraSharedRow::addItem(QLayoutItem* item) {
    cells_.append(item);
    invalidate();
}

int ExtraSharedRow::count() const {
    return int(cells_.size());
}

QLayoutItem* ExtraSharedRow::itemAt(int index) const {
    // value() gives null for an index out of range, which is how Qt's walk over a layout knows
    // where to stop.
    return cells_.value(index);
}

QLayoutItem* ExtraSharedRow::takeAt(int index) {
    if (index < 0 || index >= cells_.size())
        return nullptr;
    QLayoutItem* cell = cells_.takeAt(index);
    invalidate();
    return cell;
}

Qt::Orientations ExtraSharedRow::expandingDirections() const {
    return Qt::Horizontal;
}

QSize ExtraSharedRow::sizeHint() const {
    return side_by_side(&QLayoutItem::sizeHint);
}

QSize ExtraSharedRow::minimumSize() const {
    return side_by_side(&QLayoutItem::minimumSize);
}

void ExtraSharedRow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const int cells = count();
    // Negative when the row is narrower than the hints: the shares then shrink the cells, though
    // none below its minimum width. With 5 spare pixels, two cells get 2 and 3.
    const int extra = rect.width() - sizeHint().width();
    int x = rect.x();
    for (int i = 0; i < cells; ++i) {
        // Whole-pixel shares that add up to the extra width exactly.
        const int share = extra * (i + 1) / cells - extra * i / cells;
        QLayoutItem* cell = cells_[i];
        const int width = qMax(cell->sizeHint().width() + share, cell->minimumSize().width());
        cell->setGeometry(QRect(x, rect.y(), width, rect.height()));
        x += width;
    }
}

QSize ExtraSharedRow::side_by_side(QSize (QLayoutItem::*measure)() const) const {
    QSize total(0, 0);
    for (const QLayoutItem* cell : cells_) {
        const QSize size = (cell->*measure)();
        total = QSize(total.width() + size.width(), qMax(total.height(), size.height()));
    }
    return total;
}
