#include "editors/EditorMessages.h"

#include <QMessageBox>

namespace editors {

namespace {
TipsHook &hook()
{
    static TipsHook h;
    return h;
}
} // namespace

void showTips(QWidget *parent, const QString &text)
{
    if (hook()) {
        hook()(text);
        return;
    }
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

} // namespace editors
