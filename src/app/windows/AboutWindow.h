#pragma once
// "About": the version the update check compares with, the support address
// (a click writes a new e-mail to it), the home page (a click opens it in the
// browser), the rights line and OK. Modal, centred, 408 x 233. Main thread.
#include <QDialog>
#include <QImage>

class ImageButton;
class QLabel;

namespace ui {

class AboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget *parent = nullptr);

    // Shows the window modally, centred on the screen.
    void showCentred();

    QLabel *ver = nullptr;
    QLabel *supportLink = nullptr;
    QLabel *homeLink = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_background;
    ImageButton *m_ok = nullptr;
};

} // namespace ui
