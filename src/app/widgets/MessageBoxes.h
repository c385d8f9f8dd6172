#pragma once
// Every message box of the desktop program goes through tipsBox(), so that the
// wording can be checked by tests (setMessageBoxHook) and the look is the same
// everywhere. Main thread only.
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

class QWidget;

namespace ui {

// The caption of every failure report.
inline constexpr const char *kTipsCaption = "Tips";

// Shows `text` (a "\r" in it is a line break) with `caption` and `buttons`,
// modally over `parent`; returns the button the user pressed. With a hook
// installed the hook answers instead and no box is shown.
QMessageBox::StandardButton tipsBox(QWidget *parent, const QString &text,
                                    const QString &caption = QString::fromLatin1(kTipsCaption),
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// As tipsBox(), with some of the buttons captioned in words of their own
// ("Show in Folder" on Open); the hook still answers with the standard button.
using ButtonCaptions = std::map<QMessageBox::StandardButton, QString>;
QMessageBox::StandardButton tipsBox(QWidget *parent, const QString &text, const QString &caption,
                                    QMessageBox::StandardButtons buttons, const ButtonCaptions &captions);

// Answers No to every open Yes / No box that asks one of `texts` (raw, as
// given to tipsBox()): the question has lost its subject.
void dismissQuestions(const QStringList &texts);

// Receives the raw text (carriage returns kept), the caption and the buttons.
using MessageBoxHook = std::function<QMessageBox::StandardButton(const QString &text, const QString &caption,
                                                                 QMessageBox::StandardButtons buttons)>;

// Installs `hook` (an empty function removes it); returns the previous one.
MessageBoxHook setMessageBoxHook(MessageBoxHook hook);

} // namespace ui
