/*
 * A QProxyStyle that the frame puts on its menus. While the frame has any image tool bar, it
 * widens each item to make room for an image column and paints the menu panel and a two-ring
 * raised frame itself. It draws each item with the matching tool-bar picture, a check mark or
 * nothing in that column, then the label, the shortcut and the sub-menu arrow. Pictures and their
 * size are asked of the frame on every call, so items follow whatever tool bars are registered at
 * drawing time. While no image tool bar is registered, every request passes to the base style.
 */
#include "ui/app/image_menu_style.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionMenuItem>

#include "core/viewer/menu_image.h"
#include "ui/app/image_menu_frame.h"

namespace {

// The command id of the menu item drawn at rect, or 0.
int CommandAt(const QWidget* widget, const QRect& rect) {
  // Only a QMenu can map a rect to its action, so any other widget gives no command.
  const auto* menu = qobject_cast<const QMenu*>(widget);
  if (!menu) return 0;
  // The centre of the item's rect lies inside that item, so actionAt finds the action being
  // measured or drawn.
  const QAction* a = menu->actionAt(rect.center());
  // The command is the int in the action's data; an action with no data gives 0, for which
  // ToolBarImage returns no picture.
  return a ? a->data().toInt() : 0;
}

// Spacing between the image column, the text and the item's edges.
constexpr int kTextGap = 6;
// kRightMargin is added after the label when measuring and is kept clear of text when drawing.
constexpr int kRightMargin = 20;
// Gap between the label and the shortcut, added only when the item has a shortcut.
constexpr int kShortcutGap = 24;
// One ring per pixel: pixelMetric reports this width and drawPrimitive draws that many rings.
constexpr int kMenuFrameWidth = 2;

}  // namespace

// The frame is not owned; the frame creates this style and deletes it in its destructor.
ImageMenuStyle::ImageMenuStyle(const CImageMenuFrame* frame) : m_pFrame(frame) {}

QSize ImageMenuStyle::ImageColumnSize() const {
  // With no tool bar registered this would be an empty size, but both callers check
  // HasImageToolBars first.
  const QSize image = m_pFrame->ToolBarImageSize();
  // The platform proposes no height of its own for image items.
  const MenuImageSize s = MeasureMenuImage(image.width(), image.height(), 0, m_pFrame->m_imageGap);
  return QSize(s.width, s.height);
}

QSize ImageMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                       const QSize& size, const QWidget* widget) const {
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if (type != CT_MenuItem || !item || !m_pFrame->HasImageToolBars() ||
      item->menuItemType == QStyleOptionMenuItem::Separator) {
    // Separators, other content types and menus of a frame without image tool bars keep the base
    // size.
    return QProxyStyle::sizeFromContents(type, option, size, widget);
  }
  // The base height is kept as a floor, so an item is never shorter than the base style would make
  // it.
  const QSize base = QProxyStyle::sizeFromContents(type, option, size, widget);
  const QSize column = ImageColumnSize();
  QString label = item->text;
  // Example: "&Open\tCtrl+O" is measured as "Open": the tab starts the shortcut, and the ampersand
  // marks a mnemonic that takes no width.
  const qsizetype tab = label.indexOf(QLatin1Char('\t'));
  // A reserved shortcut width makes room even for an item that has no tab of its own.
  const bool hasShortcut = tab >= 0 || item->reservedShortcutWidth > 0;
  if (tab >= 0) label.truncate(tab);
  label.remove(QLatin1Char('&'));
  const QFontMetrics fm(item->font);
  // Example: a 28-pixel column and a 50-pixel label give 28 + 6 + 50 + 20 = 104, plus 24 and the
  // reserved width when there is a shortcut.
  int width = column.width() + kTextGap + fm.horizontalAdvance(label) + kRightMargin;
  if (hasShortcut) width += kShortcutGap + item->reservedShortcutWidth;
  return QSize(width, std::max(column.height(), base.height()));
}

int ImageMenuStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                const QWidget* widget) const {
  // The items fill the menu up to its frame: without a width of its own the
  // frame would be painted over, and a one-item menu would show no edge at
  // all against the tool bar below it.
  if (metric == PM_MenuPanelWidth && m_pFrame->HasImageToolBars()) return kMenuFrameWidth;
  return QProxyStyle::pixelMetric(metric, option, widget);
}

void ImageMenuStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                   QPainter* painter, const QWidget* widget) const {
  if (element == PE_PanelMenu && m_pFrame->HasImageToolBars()) {
    // The menu colour behind every item.
    painter->fillRect(option->rect, option->palette.color(QPalette::Window));
    return;
  }
  if (element == PE_FrameMenu && m_pFrame->HasImageToolBars()) {
    // A raised edge: light above and left, shadow below and right, in two
    // rings.
    const QPalette& pal = option->palette;
    // The outer ring is Light and Shadow and the inner ring Midlight and Dark; each ring's first
    // colour goes top and left, the second bottom and right.
    const QColor rings[kMenuFrameWidth][2] = {
        {pal.color(QPalette::Light), pal.color(QPalette::Shadow)},
        {pal.color(QPalette::Midlight), pal.color(QPalette::Dark)}};
    QRect r = option->rect;
    for (const auto& ring : rings) {
      painter->setPen(ring[0]);
      painter->drawLine(r.topLeft(), r.topRight());
      painter->drawLine(r.topLeft(), r.bottomLeft());
      painter->setPen(ring[1]);
      painter->drawLine(r.bottomLeft(), r.bottomRight());
      painter->drawLine(r.topRight(), r.bottomRight());
      // Shrinking by one pixel on each side moves to the next ring inward.
      r.adjust(1, 1, -1, -1);
    }
    return;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ImageMenuStyle::DrawItemImage(QPainter* painter, const QSize& area, int commandId,
                                   bool enabled, bool selected, const QPalette& palette) const {
  // The picture comes at the first registered tool bar's icon size; a command without a button
  // draws nothing.
  const QPixmap pixmap = m_pFrame->ToolBarImage(commandId);
  if (pixmap.isNull()) return;
  const int w = pixmap.width(), h = pixmap.height();
  // The picture area leaves out the gap and two pixels for the frame lines; x and y centre the
  // picture in it, shifted by one pixel.
  const int areaW = area.width() - m_pFrame->m_imageGap - 2;
  const int areaH = area.height();
  // Example: a 28-pixel column with gap 3 gives areaW 23, so a 16-pixel picture sits at x = (23 -
  // 16) / 2 + 1 = 4.
  const int x = (areaW - w) / 2 + 1;
  const int y = (areaH - h) / 2 + 1;

  if (!enabled) {
    // Flat silhouette: the picture over the 3-D highlight colour; whatever
    // differs from that colour takes the text colour, the rest stays menu.
    const QColor light = palette.color(QPalette::Light);
    // Drawing onto an opaque Light background turns transparent parts of the picture into Light,
    // so they drop out of the silhouette.
    QImage scratch(w, h, QImage::Format_RGB32);
    scratch.fill(light);
    {
      QPainter sp(&scratch);
      sp.drawPixmap(0, 0, pixmap);
    }
    QImage silhouette(w, h, QImage::Format_ARGB32_Premultiplied);
    silhouette.fill(Qt::transparent);
    // Alpha is forced to 255 on both sides so that only the colours are compared.
    const QRgb text = palette.color(QPalette::Disabled, QPalette::WindowText).rgb() | 0xFF000000;
    const QRgb lightRgb = light.rgb() | 0xFF000000;
    for (int yy = 0; yy < h; ++yy) {
      const auto* src = reinterpret_cast<const QRgb*>(scratch.constScanLine(yy));
      auto* dst = reinterpret_cast<QRgb*>(silhouette.scanLine(yy));
      for (int xx = 0; xx < w; ++xx) {
        // Pixels left transparent let the menu colour already painted behind show through.
        if ((src[xx] | 0xFF000000) != lightRgb) dst[xx] = text;
      }
    }
    painter->drawImage(x, y, silhouette);
    return;
  }
  if (selected) {
    // A raised frame around the picture.
    painter->fillRect(QRect(0, 0, areaW + 2, areaH + 1), palette.color(QPalette::Window));
    painter->setPen(palette.color(QPalette::Light));
    // Light on the left and top and Dark on the right and bottom give the raised look; a checked
    // picture gets the reverse.
    painter->drawLine(1, areaH, 1, 0);
    painter->drawLine(1, 0, areaW, 0);
    painter->setPen(palette.color(QPalette::Dark));
    painter->drawLine(areaW, 0, areaW, areaH);
    painter->drawLine(areaW, areaH, 0, areaH);
  }
  painter->drawPixmap(x, y, pixmap);
}

void ImageMenuStyle::drawControl(ControlElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  // Elements other than menu items, and every item while no image tool bar exists, go to the base
  // style.
  if (element != CE_MenuItem || !item || !m_pFrame->HasImageToolBars()) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  const QRect r = item->rect;
  const QPalette& pal = item->palette;
  if (item->menuItemType == QStyleOptionMenuItem::Separator) {
    // A separator is an etched line, Dark with Light one pixel below it, inset two pixels at each
    // end.
    painter->fillRect(r, pal.color(QPalette::Window));
    const int y = r.center().y();
    painter->setPen(pal.color(QPalette::Dark));
    painter->drawLine(r.left() + 2, y, r.right() - 2, y);
    painter->setPen(pal.color(QPalette::Light));
    painter->drawLine(r.left() + 2, y + 1, r.right() - 2, y + 1);
    return;
  }
  // EmptyArea items draw nothing here.
  if (item->menuItemType == QStyleOptionMenuItem::EmptyArea) return;

  const bool enabled = item->state & State_Enabled;
  const bool selected = item->state & State_Selected;
  // save and restore bracket the translate, pen, font and render-hint changes below, so the caller
  // gets the painter back unchanged.
  painter->save();
  painter->fillRect(r, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Window));

  // The image column: the tool-bar picture, or a check mark, or nothing.
  const QSize column(ImageColumnSize().width(), r.height());
  // Found by rect because the style option carries no action.
  const int commandId = CommandAt(widget, r);
  // Column drawing uses item-relative coordinates from here until the translate back.
  painter->translate(r.topLeft());
  // A picture takes precedence over a check mark: a checked command that has a picture shows a
  // sunken frame instead.
  if (!m_pFrame->ToolBarImage(commandId).isNull()) {
    DrawItemImage(painter, column, commandId, enabled, selected, pal);
    if (item->checked) {
      // A checked picture sits in a sunken frame, highlighted or not.
      const int areaW = column.width() - m_pFrame->m_imageGap - 2;
      const int areaH = column.height();
      // Dark on the top and left and Light on the bottom and right: the reverse of the raised
      // frame.
      painter->setPen(pal.color(QPalette::Dark));
      painter->drawLine(1, areaH, 1, 0);
      painter->drawLine(1, 0, areaW, 0);
      painter->setPen(pal.color(QPalette::Light));
      painter->drawLine(areaW, 0, areaW, areaH);
      painter->drawLine(areaW, areaH, 1, areaH);
    }
  } else if (item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked) {
    // A check mark in the text colour, centred in the column.
    const QColor ink = !enabled   ? pal.color(QPalette::Disabled, QPalette::WindowText)
                       : selected ? pal.color(QPalette::HighlightedText)
                                  : pal.color(QPalette::WindowText);
    const int cx = column.width() / 2, cy = column.height() / 2;
    painter->setPen(QPen(ink, 2));
    painter->setRenderHint(QPainter::Antialiasing);
    // A tick about 9 pixels wide and 7 high around the column centre, antialiased only while it is
    // drawn.
    const QPointF tick[3] = {{cx - 4.0, cy + 0.0}, {cx - 1.0, cy + 3.0}, {cx + 5.0, cy - 4.0}};
    painter->drawPolyline(tick, 3);
    painter->setRenderHint(QPainter::Antialiasing, false);
  }
  painter->translate(-r.topLeft());

  // Label and shortcut.
  QPalette::ColorRole role = selected ? QPalette::HighlightedText : QPalette::WindowText;
  // The colour role follows selection, while a disabled item takes its colours from the Disabled
  // group chosen below.
  QString label = item->text;
  QString shortcut;
  const qsizetype tab = label.indexOf(QLatin1Char('\t'));
  if (tab >= 0) {
    shortcut = label.mid(tab + 1);
    label.truncate(tab);
  }
  // Mnemonic underlines are shown or hidden as the style's own hint says.
  const int mnemonic = proxy()->styleHint(SH_UnderlineShortcut, item, widget)
                           ? Qt::TextShowMnemonic
                           : Qt::TextHideMnemonic;
  painter->setFont(item->font);
  // The text rect starts after the column and the gap and ends kRightMargin short of the item's
  // right edge; the label sits left-aligned and the shortcut right-aligned in the same rect.
  const QRect textRect(r.left() + column.width() + kTextGap, r.top(),
                       r.width() - column.width() - kTextGap - kRightMargin, r.height());
  QPalette textPal = pal;
  if (!enabled) textPal.setCurrentColorGroup(QPalette::Disabled);
  const int flags = int(Qt::AlignLeft) | int(Qt::AlignVCenter) | mnemonic;
  proxy()->drawItemText(painter, textRect, flags, textPal, enabled, label, role);
  if (!shortcut.isEmpty()) {
    proxy()->drawItemText(painter, textRect, Qt::AlignRight | Qt::AlignVCenter, textPal, enabled,
                          shortcut, role);
  }
  if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
    // The arrow is a square of half the item height, 4 pixels in from the right edge and centred
    // vertically; when the item is selected, its ButtonText takes the highlighted text colour.
    QStyleOption arrow = *item;
    const int side = r.height() / 2;
    arrow.rect = QRect(r.right() - side - 4, r.top() + (r.height() - side) / 2, side, side);
    arrow.palette = textPal;
    if (selected)
      arrow.palette.setColor(QPalette::ButtonText, pal.color(QPalette::HighlightedText));
    proxy()->drawPrimitive(PE_IndicatorArrowRight, &arrow, painter, widget);
  }
  // Undoes the translate, pen, font and render hints set since save.
  painter->restore();
}
