#pragma once
// The filled part of a slider track (the player's position and volume bars):
// a rounded bar in the accent colour, `barHeight` pixels high, centred in the
// widget. Its width is the slider's value. Main thread.
#include <QWidget>

class SliderFill : public QWidget {
    Q_OBJECT
public:
    explicit SliderFill(int barHeight, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_barHeight;
};
