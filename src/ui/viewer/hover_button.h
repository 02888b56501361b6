// A push button drawn entirely from three pictures: normal, pointer hovering
// and pressed. Magenta pixels of a picture show the button face behind it.
#pragma once
#include <QAbstractButton>
#include <QImage>

class CHoverButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit CHoverButton(QWidget* parent = nullptr);
  ~CHoverButton() override;

  // Loads the pictures of three bitmap resources; hover 0 gives no hover
  // picture, pressed 0 no pressed one. Returns what SetBitmaps returns.
  bool LoadBitmaps(int normal, int hover, int pressed);
  // Takes up to four pictures (normal, hover, pressed kept, pressed drawn)
  // and builds their masks. A null normal picture leaves the button without
  // pictures. False, with every picture released, when a mask cannot be built.
  bool SetBitmaps(const QImage& normal, const QImage& hover, const QImage& pressed,
                  const QImage& pressedDrawn);

  bool IsHovering() const { return m_bHovering; }
  bool HasBitmaps() const { return !m_images[0].image.isNull(); }

  // Draw a focus rectangle while the button has the keyboard focus.
  bool m_bDrawFocus = false;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  // One state's picture: the picture with its transparent pixels turned
  // black, and the mask (white where transparent, black elsewhere) as a
  // 32-bit image ready to be ANDed into the surface.
  struct StateImage {
    QImage image;
    QImage mask;
    int width = 0;
    int height = 0;
    QRgb transparent = 0;
  };

  void ReleaseAll();
  static bool BuildMask(StateImage& state);
  void DrawState(QImage& surface, int k) const;

  StateImage m_images[4];
  bool m_bTracking = false;
  bool m_bHovering = false;
};
