#pragma once
// The image button of every window: draws one of four frames cut from a
// horizontal picture strip (0 normal, 1 hover, 2 pressed, 3 disabled) and, when
// the hover fade is on, cross-fades from the normal to the hover frame in 26 steps of
// 10 ms when the mouse enters, and back when it leaves. An optional bold
// caption is written over the picture. Main thread only.
#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QTimer>

class ImageButton : public QAbstractButton {
    Q_OBJECT
public:
    enum Frame { NormalFrame = 0, HoverFrame = 1, PressedFrame = 2, DisabledFrame = 3 };

    explicit ImageButton(QWidget *parent = nullptr);

    // A strip of four equal frames side by side. Its device pixel ratio is
    // kept: a strip drawn at ratio 2 gives a button of half its pixel size.
    // A non-empty strip sizes the button to one frame and turns the hover fade on.
    void setPicture(const QImage &strip);
    const QImage &picture() const { return m_picture; }
    // Frame k of the strip (RGB32, with the strip's pixel ratio); null without a picture.
    QImage frame(int k) const;

    bool hoverFade() const { return m_hoverFade; }
    void setHoverFade(bool on) { m_hoverFade = on; }

    QString caption() const { return m_text; }
    void setCaption(const QString &text);
    QColor captionColor() const { return m_textColor; }
    void setCaptionColor(const QColor &color);
    int captionPixelSize() const { return m_textSize; } // font height in pixels
    void setCaptionPixelSize(int pixels);
    int captionOffsetX() const { return m_textLeft; } // offset from the centre, pixels
    void setCaptionOffsetX(int pixels);
    int captionOffsetY() const { return m_textTop; }
    void setCaptionOffsetY(int pixels);

    // 0 shows the normal frame, 255 the hover frame.
    int fadeLevel() const { return m_fadeLevel; }
    bool fadingIn() const { return m_fadingIn; }
    bool fadingOut() const { return m_fadingOut; }
    // What the button shows now under its caption.
    const QImage &shownPicture() const { return m_shown; }

    // One step of the fade; run by the 10 ms timer, callable by tests.
    void fadeTick();

    // (a x d) >> 8 for a in 0..255 and d in -255..255, from the blend table.
    static int blendStep(int a, int d);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showFrame(int k);
    void blendAndShow(int level);
    void stopFade();

    QImage m_picture;
    QImage m_normal; // frame 0, RGB32, kept for the fade
    QImage m_hover;  // frame 1
    QImage m_shown;  // reused as the fade's work picture
    bool m_hoverFade = false;
    QString m_text;
    QColor m_textColor = Qt::black;
    int m_textSize = 18;
    int m_textLeft = 0;
    int m_textTop = 0;
    int m_fadeLevel = 0;
    bool m_fadingIn = false;
    bool m_fadingOut = false;
    QTimer m_timer;
};
