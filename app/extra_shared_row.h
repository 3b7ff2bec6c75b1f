#pragma once

#include <QLayout>
#include <QList>

// A row of cells of equal weight (the two picker buttons): each cell
// keeps its natural width and only the width left over is shared equally, so
// the longer caption keeps the wider button. Qt's stretch factors would share
// the whole width instead and make the two cells equal.
class ExtraSharedRow : public QLayout {
public:
    ExtraSharedRow();
    ~ExtraSharedRow() override;

    void add_cell(QLayout* cell);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QSize side_by_side(QSize (QLayoutItem::*measure)() const) const;

    QList<QLayoutItem*> cells_;
};
