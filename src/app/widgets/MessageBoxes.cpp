/*
 * Builds and runs a modal message box, unless an installed hook answers in its place. The box runs
 * its own event loop, so other code on the main thread can call dismissQuestions() meanwhile and
 * close a question that is still open. Both sides pass their text through shownText(), which is
 * what lets a raw text be matched with an open box.
 */
#include "app/widgets/MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

namespace ui {

namespace {
MessageBoxHook &hookSlot()
{
    static MessageBoxHook hook;
    return hook;
}
QString shownText(const QString &text)
{
    QString shown = text;
    // The pair goes first; otherwise "\r\n" would turn into two line breaks.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}
} // namespace

QMessageBox::StandardButton tipsBox(QWidget *parent, const QString &text, const QString &caption,
                                    QMessageBox::StandardButtons buttons)
{
    return tipsBox(parent, text, caption, buttons, {});
}

QMessageBox::StandardButton tipsBox(QWidget *parent, const QString &text, const QString &caption,
                                    QMessageBox::StandardButtons buttons, const ButtonCaptions &captions)
{
    if (hookSlot())
        return hookSlot()(text, caption, buttons);

    const QString shown = shownText(text);
    QMessageBox box(buttons == (QMessageBox::Yes | QMessageBox::No) ? QMessageBox::Question
                                                                    : QMessageBox::Information,
                    caption, shown, buttons, parent);
    // Shows a text that contains markup characters literally instead of letting Qt detect rich
    // text.
    box.setTextFormat(Qt::PlainText);
    for (const auto &[button, words] : captions)
        if (QAbstractButton *b = box.button(button))
            b->setText(words);
    // The box may be opened while an add shows the busy cursor.
    const bool busy = QApplication::overrideCursor() != nullptr;
    // Override cursors form a stack, so this push needs the matching restore after exec(). The
    // flag is taken once, because the stack may change while the box is open.
    if (busy)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
    if (busy)
        QApplication::restoreOverrideCursor();
    return answer;
}

void dismissQuestions(const QStringList &texts)
{
    QStringList shown;
    for (const QString &t : texts)
        shown << shownText(t);
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (box && box->isVisible() && box->standardButtons() == (QMessageBox::Yes | QMessageBox::No)
            && shown.contains(box->text()))
            box->done(QMessageBox::No);
    }
}

MessageBoxHook setMessageBoxHook(MessageBoxHook hook)
{
    // The old hook is handed back so that a caller can put it back afterwards.
    MessageBoxHook previous = std::move(hookSlot());
    hookSlot() = std::move(hook);
    return previous;
}

} // namespace ui
