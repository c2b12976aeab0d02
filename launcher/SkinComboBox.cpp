/*
 * The combo box hands row painting to a delegate that draws only the stored picture, while
 * paintEvent draws the closed face. Both look pictures up through itemImage, so a row without one
 * draws nothing.
 */
#include "launcher/SkinComboBox.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QPainter>

namespace {

class SkinItemDelegate : public QAbstractItemDelegate
{
public:
    explicit SkinItemDelegate(CSkinComboBox& list) : QAbstractItemDelegate(&list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The selected state in the open list picks the highlighted picture.
        const QImage image = m_list.itemImage(index.row(), option.state & QStyle::State_Selected);
        if (!image.isNull())
            painter->drawImage(option.rect.topLeft(), image);
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // Every row spans the box's width at a fixed height, whatever the picture's size.
        return QSize(m_list.width(), CSkinComboBox::kItemHeight);
    }

private:
    CSkinComboBox& m_list;
};

} // namespace

CSkinComboBox::CSkinComboBox(QWidget* parent) : QComboBox(parent)
{
    setItemDelegate(new SkinItemDelegate(*this));
    setFocusPolicy(Qt::NoFocus);
    view()->setFrameShape(QFrame::NoFrame);
}

void CSkinComboBox::setItemImages(std::vector<QImage> normal, std::vector<QImage> highlighted)
{
    m_normal = std::move(normal);
    m_highlighted = std::move(highlighted);
}

QImage CSkinComboBox::itemImage(int index, bool highlighted) const
{
    const std::vector<QImage>& images = highlighted ? m_highlighted : m_normal;
    if (index < 0 || index >= static_cast<int>(images.size()))
        return QImage();
    return images[static_cast<size_t>(index)];
}

void CSkinComboBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_cover.isNull())
        painter.drawImage(0, 0, m_cover);
    // With no items currentIndex is -1, which gives a null face and leaves only the cover.
    const QImage face = itemImage(currentIndex(), false);
    if (face.isNull())
        return;
    // The clip keeps the face off the arrow: a 120-pixel face shows 95 pixels, leaving the cover's
    // last 25 visible.
    painter.setClipRect(QRect(0, 2, face.width() - kArrowWidth, face.height()));
    painter.drawImage(0, 2, face);
}
