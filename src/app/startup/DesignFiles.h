#pragma once
// The design as a file the user keeps: "New Design", "Open Design...",
// "Save Design As..." and a short list of recent designs, all in the one
// template form stampel-cli reads, so a design made here converts on a server
// unchanged. The current design is also kept on disk by itself: a moment
// after any change it is written to the working folder ("Autosave/
// design.json"), and the next start takes it back, so a crash or a closed
// window loses nothing.
//
// Changes are found by comparing the design's template text with what was
// written last, on a short timer: whatever window made the change (an
// editor, the effect window, the output window), it reaches the disk within
// a second and a half without each of them having to report it.
// Main thread only.
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

class QMenu;
class QWidget;

namespace output {
struct Design;
}

namespace ui {

class DesignFiles : public QObject {
    Q_OBJECT
public:
    static constexpr int kRecentCount = 4;
    static constexpr int kAutosaveIntervalMs = 1500;

    DesignFiles(output::Design &design, QWidget *dialogParent);

    // The autosave file and the folder the save dialog starts in.
    static QString autosavePath();
    static QString designFolder();

    // Takes the autosaved design back, if there is one it can read; an
    // unreadable one is set aside ("design.json.unreadable"), never deleted.
    bool restoreAutosave();
    // Writes the autosave file now when the design changed since the last write.
    void autosaveNow();
    void startAutosave() { m_timer.start(); }

    // The commands. Each refuses with a message and leaves the current
    // design as it was when the file cannot be read or written.
    void newDesign();
    bool openDesign(const QString &path);
    bool saveDesignAs(const QString &path);
    void openFromDialog();
    void saveFromDialog();

    // Most recent first; only files that still exist.
    QStringList recentDesigns() const;
    // Refills `menu` with the recent designs (disabled "(none)" when empty).
    void fillRecentMenu(QMenu *menu);

    // Chooses the files instead of the file dialogs (tests).
    void setChooser(std::function<QString(bool save, const QString &start)> chooser)
    {
        m_chooser = std::move(chooser);
    }

signals:
    // The live design was replaced as a whole (new or opened): every view of
    // it must load again.
    void designReplaced();

private:
    void remember(const QString &path);

    output::Design &m_design;
    QWidget *m_parent;
    QTimer m_timer;
    QByteArray m_lastWritten;
    std::function<QString(bool save, const QString &start)> m_chooser;
};

} // namespace ui
