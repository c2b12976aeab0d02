// A drop-down list drawn entirely from skin images: each item is a picture (normal, and
// highlighted while the pointer is on it in the open list), and the closed face is a cover image
// with the chosen item's picture laid over it, leaving the cover's arrow visible.
#pragma once

#include <QComboBox>
#include <QImage>

#include <vector>

class CSkinComboBox : public QComboBox
{
public:
    // Height of an item in the open list.
    static constexpr int kItemHeight = 20;
    // Right-hand part of the cover the chosen item's picture leaves free (the arrow).
    static constexpr int kArrowWidth = 25;

    explicit CSkinComboBox(QWidget* parent = nullptr);

    void setItemImages(std::vector<QImage> normal, std::vector<QImage> highlighted);
    void setCover(const QImage& cover) { m_cover = cover; }

    QImage itemImage(int index, bool highlighted) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QImage> m_normal;
    std::vector<QImage> m_highlighted;
    QImage m_cover;
};
