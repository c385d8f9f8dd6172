/*
 * Replaces, saves and restores one design that is owned elsewhere and held here by reference, so
 * it must outlive this object. Reads go into a temporary design first and are moved over the live
 * one only on success, then designReplaced tells the views. Autosaving compares the design's JSON
 * text with the text last written, and so needs no notice of changes. Call restoreAutosave before
 * the timer first ticks: with nothing written yet, that tick would put the current design over the
 * saved one.
 */
#include "app/startup/DesignFiles.h"

#include "app/widgets/MessageBoxes.h"
#include "output/Design.h"
#include "output/WatermarkTemplate.h"
#include "workspace/Settings.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QSaveFile>

namespace ui {

namespace {

const char *const kFilter = "Stampel Design (*.json);;All Files (*)";

// Turns a zero-based index into a one-based key: 0 gives RecentDesign1, 3 gives RecentDesign4.
QString recentKey(int i) { return QStringLiteral("RecentDesign%1").arg(i + 1); }

} // namespace

DesignFiles::DesignFiles(output::Design &design, QWidget *dialogParent)
    : QObject(dialogParent), m_design(design), m_parent(dialogParent)
{
    // Only prepared here; the timer runs once startAutosave is called.
    m_timer.setInterval(kAutosaveIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &DesignFiles::autosaveNow);
}

QString DesignFiles::autosavePath()
{
    return workspace::WorkFolder() + QStringLiteral("Autosave/design.json");
}

QString DesignFiles::designFolder() { return workspace::WorkFolder() + QStringLiteral("Designs/"); }

bool DesignFiles::restoreAutosave()
{
    const QString path = autosavePath();
    if (!QFileInfo::exists(path))
        return false;
    output::Design restored;
    QString error;
    if (!output::readTemplate(path, workspace::Settings().outputDir(), restored, &error)) {
        // Kept for the user to look at; the next autosave starts afresh.
        const QString aside = path + QStringLiteral(".unreadable");
        // QFile::rename does not overwrite an existing file, so an earlier set-aside copy has to
        // go first. Only the latest unreadable design is kept.
        QFile::remove(aside);
        QFile::rename(path, aside);
        qWarning("The autosaved design could not be read and was set aside as %s: %s", qPrintable(aside),
                 qPrintable(error));
        return false;
    }
    m_design = std::move(restored);
    // Built with the same folder argument as in autosaveNow, so the two texts can be compared and
    // an unchanged design is not written again on the next tick.
    m_lastWritten = output::templateToJson(m_design, QFileInfo(path).absolutePath());
    emit designReplaced();
    return true;
}

void DesignFiles::autosaveNow()
{
    const QString path = autosavePath();
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray text = output::templateToJson(m_design, folder);
    if (text == m_lastWritten)
        return;
    QDir().mkpath(folder);
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed or
    // interrupted write leaves the previous autosave whole. The remembered text changes only after
    // the commit, which is what makes a failure get retried.
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.commit()) {
        m_lastWritten = text;
        return;
    }
    // Tried again on the next tick; one line per failure would flood the log.
    static bool told = false;
    // The flag is static, so the warning appears once per process, even if a later save succeeds
    // and another one then fails.
    if (!told) {
        told = true;
        qWarning("The design could not be saved automatically to %s: %s", qPrintable(path),
                 qPrintable(f.errorString()));
    }
}

void DesignFiles::newDesign()
{
    // Asks only when there is something to lose: at least one layer, or effects that are not zero
    // once clamped.
    if (!m_design.layers.empty() || !m_design.effects.clamped().isZero()) {
        if (tipsBox(m_parent,
                    QStringLiteral("Start a new design?\rThe watermark layers and the video effects of the "
                                   "current design will be removed."),
                    QString::fromLatin1(kTipsCaption), QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            return;
    }
    // The output choices are the user's habits rather than the design's
    // content: they stay.
    m_design.layers.clear();
    m_design.effects = output::TEffectSettings();
    emit designReplaced();
    // Written at once rather than on the next tick, which may be up to 1.5 seconds away.
    autosaveNow();
}

bool DesignFiles::openDesign(const QString &path)
{
    output::Design opened;
    QString error;
    if (QFileInfo(path).isDir())
        error = path + QStringLiteral(": a folder, not a design file");
    else if (output::readTemplate(path, workspace::Settings().outputDir(), opened, &error)) {
        m_design = std::move(opened);
        remember(path);
        emit designReplaced();
        autosaveNow();
        return true;
    }
    // Makes sure the message names the file exactly once: "bad value" becomes "/d/a.json: bad
    // value", while a text that already begins with the path stays as it is.
    if (!error.startsWith(path))
        error = path + QStringLiteral(": ") + error;
    tipsBox(m_parent, QStringLiteral("The design could not be opened.\r") + error);
    return false;
}

bool DesignFiles::saveDesignAs(const QString &path)
{
    QString error;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!output::writeTemplate(path, m_design, &error)) {
        tipsBox(m_parent, QStringLiteral("The design could not be saved.\r") + error);
        return false;
    }
    remember(path);
    return true;
}

void DesignFiles::openFromDialog()
{
    // Starts from the newest recent design that still exists, else from the design folder. That
    // folder's path ends in a slash, so absolutePath() below yields the folder itself and not its
    // parent.
    const QString start = recentDesigns().value(0, designFolder());
    const QString path = m_chooser ? m_chooser(false, start)
                                   : QFileDialog::getOpenFileName(m_parent, QStringLiteral("Open Design"),
                                                                  QFileInfo(start).absolutePath(),
                                                                  QString::fromLatin1(kFilter));
    if (!path.isEmpty())
        openDesign(path);
}

void DesignFiles::saveFromDialog()
{
    QDir().mkpath(designFolder());
    const QString start = designFolder() + QStringLiteral("Design.json");
    QString path = m_chooser ? m_chooser(true, start)
                             : QFileDialog::getSaveFileName(m_parent, QStringLiteral("Save Design As"), start,
                                                            QString::fromLatin1(kFilter));
    if (path.isEmpty())
        return;
    // "Intro" becomes "Intro.json"; a name with any suffix, such as "Intro.v2", is left alone.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".json");
    saveDesignAs(path);
}

QStringList DesignFiles::recentDesigns() const
{
    const workspace::Settings settings;
    QStringList list;
    for (int i = 0; i < kRecentCount; ++i) {
        const QString path = settings.readString(recentKey(i), QString());
        // Missing files and duplicates are skipped in the returned list only; the stored keys stay
        // untouched until remember rewrites them.
        if (!path.isEmpty() && QFileInfo(path).isFile() && !list.contains(path))
            list << path;
    }
    return list;
}

void DesignFiles::remember(const QString &path)
{
    // Made absolute so that one file reached by different relative paths gives a single entry, and
    // the entry holds after the working directory changes.
    const QString full = QFileInfo(path).absoluteFilePath();
    // A name with a line break cannot be kept in the settings file whole.
    if (full.contains(QLatin1Char('\n')) || full.contains(QLatin1Char('\r')))
        return;
    QStringList list = recentDesigns();
    list.removeAll(full);
    list.prepend(full);
    const workspace::Settings settings;
    // Every key is rewritten. With A, B, C, D stored, opening E writes E, A, B, C and drops D; for
    // a shorter list value(i) returns an empty string, which clears the leftover keys.
    for (int i = 0; i < kRecentCount; ++i)
        settings.writeString(recentKey(i), list.value(i));
}

void DesignFiles::fillRecentMenu(QMenu *menu)
{
    menu->clear();
    const QStringList list = recentDesigns();
    if (list.isEmpty()) {
        menu->addAction(QStringLiteral("(none)"))->setEnabled(false);
        return;
    }
    for (int i = 0; i < list.size(); ++i) {
        const QString path = list.at(i);
        // The number becomes the shortcut key, and an ampersand in the file name is doubled so
        // that it shows as text. The name is inserted last, so a "%1" inside it is not replaced.
        QAction *a = menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(
            QFileInfo(path).fileName().replace(QLatin1Char('&'), QStringLiteral("&&"))));
        a->setToolTip(path);
        a->setData(path);
        connect(a, &QAction::triggered, this, [this, path] { openDesign(path); });
    }
}

} // namespace ui
