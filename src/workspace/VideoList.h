#pragma once
// The list of input videos with their probed facts, the selection, and the
// three ways of adding (chosen files, dropped paths, a folder) with their two
// reports (files not recognised, files already in the list).
//
// Owned by the main window for the whole run; main thread only. The list owns
// its records and each record its thumbnail. An add probes its files on
// worker threads (as many as there are cores, one decoder each) while the
// main thread takes the results in the order given and calls the
// between-files hook at least every 20 ms, so a window stays responsive. The windows read the command
// state (list empty / not empty) from listNotEmpty() and listStateChanged().
#include "workspace/ListItem.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace workspace {

// Filter text of the open dialog ("description|patterns|..." pairs). The
// folder scan accepts a file only when its lower-cased extension, with its
// dot, occurs somewhere in the lower-cased text.
extern const char *const OpenDialog1Filter;
// The same filter as Qt file dialog name filters ("AVI *.avi;... (*.avi *.avm *.avs)");
// "All Files *.*" matches with "*", so names without a dot show too.
QStringList openDialogNameFilters();
// The filter chosen when the open dialog starts: the last, "All Files *.*"
// (the 11th; this is its 0-based index in openDialogNameFilters()).
inline constexpr int kOpenDialogStartFilterIndex = 10;

// Outcome of one add action.
struct AddReport {
    enum class Outcome { Added, NotRecognised, Duplicate };
    struct Entry {
        QString path;
        Outcome outcome;
    };
    std::vector<Entry> entries; // one per candidate, in order

    int addedCount = 0;
    int notRecognisedCount = 0;
    int duplicateCount = 0;
    bool cancelled = false; // cancelAdd() ended it; the rest was not looked at
    // "\n\n" followed by at most nine paths, each ending "\n", and "......"
    // once ten or more were counted.
    QString notRecognisedReport = QStringLiteral("\n\n");
    QString duplicateReport = QStringLiteral("\n\n");

    // The message box texts (caption "Tips"); empty when nothing to report.
    QString notRecognisedMessage() const;
    QString duplicateMessage() const;
};

class VideoList : public QObject {
    Q_OBJECT
public:
    explicit VideoList(QObject *parent = nullptr);
    ~VideoList() override;

    int count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    const TList_item &at(int index) const { return *m_items.at(size_t(index)); }
    TList_item &item(int index) { return *m_items.at(size_t(index)); }
    bool containsFile(const QString &fileName) const;

    // Index of the selected entry, -1 when none.
    int SelectedVideo() const { return m_selected; }
    // The command state the windows follow: true once entries exist.
    bool listNotEmpty() const { return !m_items.empty(); }

    // Called before each candidate of an add action and while waiting for a
    // probe ("let pending messages be processed"); the desktop program passes
    // QCoreApplication::processEvents.
    void setBetweenFilesHook(std::function<void()> hook) { m_betweenFiles = std::move(hook); }

    // The three add paths. Each probes every new candidate, skips duplicates,
    // appends what was recognised and, when the list is not empty afterwards,
    // selects the last entry (also when nothing was added).
    AddReport addFiles(const QStringList &paths);
    // Dropped paths: as addFiles; a folder is not recognised.
    AddReport addDroppedPaths(const QStringList &paths);
    // The entries directly inside `folder` (no sub-folders entered): names
    // beginning with "." and sub-folders are skipped; a file whose extension
    // is missing or not in OpenDialog1Filter counts as not recognised without
    // being opened. Entries are taken in name order.
    AddReport addFolder(const QString &folder);

    // Ends the add action that is going on (call it from the between-files
    // hook): what was taken so far stays, the report says it was cancelled.
    void cancelAdd() { m_cancelAdd = true; }
    // Worker threads an add probes on; 0 (the default): one per core.
    void setProbeThreads(int threads) { m_probeThreads = threads; }

    // Appends an already probed record (no probing, no duplicate test).
    void append(TList_item item);

    // Click on row `index`: selects it when it exists (beyond the last entry
    // the selection stays). True when the selection changed.
    bool selectAt(int index);
    // Removes the selected entry; the entry now at that index (or the last
    // one) becomes selected. Nothing when none is selected. True when removed.
    bool removeSelected();
    // Empties the list; SelectedVideo becomes -1.
    void clear();

signals:
    // Entries were added, removed or changed (repaint).
    void listChanged();
    void selectionChanged(int selectedVideo);
    // The command state changed between empty and not empty.
    void listStateChanged(bool listNotEmpty);
    // An add action has looked at `done` of its `total` candidates.
    void addProgress(int done, int total);

private:
    struct Candidate {
        QString path;
        bool mayOpen = true; // false: counted as not recognised without probing
    };
    AddReport addCandidates(const std::vector<Candidate> &candidates);
    void selectLast();
    void setSelected(int index);

    std::vector<std::unique_ptr<TList_item>> m_items;
    int m_selected = -1;
    std::function<void()> m_betweenFiles;
    std::atomic<bool> m_cancelAdd{false};
    int m_probeThreads = 0;
};

} // namespace workspace
