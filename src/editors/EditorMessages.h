#pragma once
// Message boxes of the editors (caption "Tips"). Tests install a hook that
// answers instead of a box. Main thread.
#include <QString>

#include <functional>

class QWidget;

namespace editors {

void showTips(QWidget *parent, const QString &text);

using TipsHook = std::function<void(const QString &text)>;
// Installs `hook` (empty removes it); returns the previous one.
TipsHook setTipsHook(TipsHook hook);

// Asks `text` with Yes and No (caption "Tips"); true for Yes.
bool askYesNo(QWidget *parent, const QString &text);
using QuestionHook = std::function<bool(const QString &text)>;
// Installs `hook` (empty removes it); returns the previous one.
QuestionHook setQuestionHook(QuestionHook hook);

} // namespace editors
