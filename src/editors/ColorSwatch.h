#pragma once
// A colour swatch: a filled square that opens the colour dialog on a left
// or middle click (or Space or Enter with the keyboard) and takes the colour chosen there. Disabled, it paints its
// colour greyed. Main thread.
#include <QColor>
#include <QWidget>

class ColorSwatch : public QWidget {
    Q_OBJECT
public:
    explicit ColorSwatch(QColor colour, QWidget *parent = nullptr);

    QColor colour() const { return m_colour; }
    // Shows the colour without telling anyone (filling controls).
    void setColour(const QColor &colour);
    // Shows the colour and emits colourChosen, as a confirmed dialog does.
    void choose(const QColor &colour);

signals:
    void colourChosen(const QColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void openDialog();
    QColor m_colour;
};
