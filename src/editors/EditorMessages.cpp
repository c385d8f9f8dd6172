/*
 * Shows notices and yes/no questions, either in a modal box or through a replaceable function kept
 * in one static slot per kind. The setters hand back the earlier function so that a caller can
 * restore it.
 */
#include "editors/EditorMessages.h"

#include <QMessageBox>

namespace editors {

namespace {
TipsHook &hook()
{
    static TipsHook h;
    return h;
}
QuestionHook &questionHook()
{
    static QuestionHook h;
    return h;
}
} // namespace

void showTips(QWidget *parent, const QString &text)
{
    if (hook()) {
        hook()(text);
        return;
    }
    // The hook gets the text unchanged; the box gets line feeds in place of carriage returns.
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox::information(parent, QStringLiteral("Tips"), shown);
}

TipsHook setTipsHook(TipsHook h)
{
    TipsHook old = std::move(hook());
    hook() = std::move(h);
    return old;
}

bool askYesNo(QWidget *parent, const QString &text)
{
    if (questionHook())
        return questionHook()(text);
    return QMessageBox::question(parent, QStringLiteral("Tips"), text, QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

QuestionHook setQuestionHook(QuestionHook h)
{
    QuestionHook old = std::move(questionHook());
    questionHook() = std::move(h);
    return old;
}

} // namespace editors
