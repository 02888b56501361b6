// Draws the items of the image menus (see CImageMenuFrame): an image column of
// the measured width at the left of every item, the tool-bar picture centred
// in it. While no tool bar is registered, menus keep the standard look.
#pragma once
#include <QProxyStyle>

class CImageMenuFrame;

class ImageMenuStyle : public QProxyStyle {
  Q_OBJECT
 public:
  explicit ImageMenuStyle(const CImageMenuFrame* frame);

  // The image column's size for every item.
  QSize ImageColumnSize() const;

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget = nullptr) const override;
  // Image menus keep a raised two-pixel frame around their items.
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;

  // Draws the image area of one item into a painter whose origin is the
  // column's top-left corner (area size as measured).
  void DrawItemImage(QPainter* painter, const QSize& area, int commandId, bool enabled,
                     bool selected, const QPalette& palette) const;

 private:
  const CImageMenuFrame* m_pFrame;
};
