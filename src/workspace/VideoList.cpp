/*
 * Turns paths into list entries and keeps the selection in step with them. The three add methods
 * reduce their input to candidates and hand them to addCandidates(), which starts a ProbePool and
 * then decides on the candidates one by one in the given order. Workers touch just the pool's own
 * data; the list, the report and the signals belong to the calling thread. The between-files hook
 * runs in the middle of an add and may call cancelAdd(), so the cancel flag is tested again after
 * it.
 */
#include "workspace/VideoList.h"

#include "workspace/ProbeVideoFile.h"
#include "media/Decoder.h"

#include <QDir>
#include <QHash>
#include <QThread>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace workspace {

// Read in two ways: split at the bars for the dialog, and searched as plain text by the folder
// scan, so a new extension here changes both. A pair inserted before the last one moves "All
// Files", and kOpenDialogStartFilterIndex has to follow.
const char *const OpenDialog1Filter =
    "AVI *.avi;*.avm;*.avs|*.avi;*.avm;*.avs|"
    "MPEG *.mpg;*.mpeg;*.m1v;*.mp2;*.DAT|*.mpg;*.mpeg;*.m1v;*.mp2;*.DAT|"
    "Windows Media *.wmv;*.wm;*.asf|*.wmv;*.wm;*.asf|"
    "DVD *.vob|*.vob|"
    "MicroSoft TV *.dvr-ms|*.dvr-ms|"
    "RealMedia *.rm;*.rmvb|*.rm;*.rmvb|"
    "Flash Video *.flv;*.swf|*.flv;*.swf|"
    "QuickTime *.mov|*.mov|"
    "Other Video Files *.mp4;*.3gp;*.mkv;*.ogm;*.ts;*.tp;*.ifo;*.nsv;*.m2ts;*.mts|"
    "*.mp4;*.3gp;*.mkv;*.ogm;*.ts;*.tp;*.ifo;*.nsv;*.m2ts;*.mts|"
    "All Supported Video Files  "
    "*.AVI;*.AVM;*.ASF;*.WMV;*.AVS;*.FLV;*.SWF;*.MKV;*.MOV;*.3GP;*.MP4;*.MPG;*.MPEG;*.DAT;*.OGM;*.VOB;*.RM;*."
    "RMVB;*.TS;*.TP;*.IFO;*.NSV;*.M2TS;*.MTS|"
    "*.AVI;*.AVM;*.ASF;*.WMV;*.AVS;*.FLV;*.SWF;*.MKV;*.MOV;*.3GP;*.MP4;*.MPG;*.MPEG;*.DAT;*.OGM;*.VOB;*.RM;*."
    "RMVB;*.TS;*.TP;*.IFO;*.NSV;*.M2TS;*.MTS|"
    "All Files *.*|*.*";

QStringList openDialogNameFilters()
{
    const QStringList parts = QString::fromLatin1(OpenDialog1Filter).split(QLatin1Char('|'));
    QStringList filters;
    // Steps over description and patterns together: "DVD *.vob|*.vob" becomes "DVD *.vob (*.vob)".
    // The bound i + 1 keeps parts[i + 1] in range if a description has no partner.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        // "*.*" matches every name where it was written for; here it would
        // hide the names without a dot, so the last filter keeps its label
        // and matches with "*".
        if (patterns == QLatin1String("*.*"))
            patterns = QStringLiteral("*");
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters;
}

namespace {
// Adds one path to a report: the first nine are listed, "......" marks ten.
void countInReport(int &counter, QString &report, const QString &path)
{
    // The count goes on after the text stops growing: the tenth path adds just the dots, and the
    // eleventh changes nothing but the number.
    if (counter < 9)
        report += path + QLatin1Char('\n');
    ++counter;
    if (counter == 10)
        report += QStringLiteral("......");
}

bool extensionInFilter(const QString &fileName)
{
    static const QString filter = QString::fromLatin1(OpenDialog1Filter).toLower();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == fileName.size() - 1)
        return false; // no extension
    // The dot stays in the searched piece, so "Clip.MP4" is looked up as ".mp4".
    return filter.contains(fileName.mid(dot).toLower());
}
} // namespace

QString AddReport::notRecognisedMessage() const
{
    if (notRecognisedCount == 0)
        return {};
    // The report text brings its own leading blank line and line ends, so it is joined on without
    // a separator.
    if (notRecognisedCount == 1)
        return QStringLiteral("Stampel Pro does not recognizing file: 1") + notRecognisedReport;
    return QStringLiteral("Stampel Pro does not recognizing files (%1):").arg(notRecognisedCount)
           + notRecognisedReport;
}

QString AddReport::duplicateMessage() const
{
    if (duplicateCount == 0)
        return {};
    if (duplicateCount == 1)
        return QStringLiteral("Below file has been added to list, please don't repeat the adding.")
               + duplicateReport;
    return QStringLiteral("Below files have been added to list, please don't repeat the adding. (%1):")
               .arg(duplicateCount)
           + duplicateReport;
}

VideoList::VideoList(QObject *parent) : QObject(parent) {}

VideoList::~VideoList() = default;

bool VideoList::containsFile(const QString &fileName) const
{
    // An exact, case-sensitive comparison of the stored text: two spellings of one file's path
    // count as different files.
    for (const auto &item : m_items)
        if (item->FileName == fileName)
            return true;
    return false;
}

namespace {

// The probes of one add action, run on worker threads (one decoder each) in
// the order of the candidates, so the first results come first. The main
// thread takes the results in order and waits for the one it needs.
class ProbePool {
public:
    ProbePool(std::vector<QString> paths, int threads) : m_paths(std::move(paths)), m_results(m_paths.size())
    {
        m_done.assign(m_paths.size(), false);
        if (threads <= 0)
            threads = QThread::idealThreadCount();
        // No more threads than paths: 3 paths on 8 cores start 3 workers, and an empty list starts
        // none.
        const int workers = std::min<int>(std::max(1, threads), int(m_paths.size()));
        for (int i = 0; i < workers; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    ~ProbePool()
    {
        // Set before joining, so that workers stop after their current probe and do not go through
        // the remaining paths. Destroying a thread that is still joinable would end the program.
        m_cancel = true;
        for (auto &t : m_threads)
            t.join();
    }

    // Result of probe `i`, waiting for it with `pump` called every 20 ms;
    // nothing when cancelled first.
    bool take(size_t i, std::optional<TList_item> &out, const std::function<void()> &pump,
              const std::atomic<bool> &cancelled)
    {
        std::unique_lock lock(m_mutex);
        while (!m_done[i]) {
            // Tested just while the result is missing; a finished result is handed over even after
            // a cancel.
            if (cancelled)
                return false;
            m_changed.wait_for(lock, std::chrono::milliseconds(20));
            if (pump && !m_done[i]) {
                // The hook runs unlocked, because workers need this mutex to store their results
                // and would stand still for as long as it takes.
                lock.unlock();
                pump();
                lock.lock();
            }
        }
        // Copied, not moved out: a path given twice shares one probe, so its result may be read
        // again.
        out = m_results[i];
        return true;
    }
    // Stops handing out probes; waits for the ones running, pumping.
    void finish(const std::function<void()> &pump)
    {
        m_cancel = true;
        std::unique_lock lock(m_mutex);
        while (m_running > 0) {
            m_changed.wait_for(lock, std::chrono::milliseconds(20));
            if (pump) {
                lock.unlock();
                pump();
                lock.lock();
            }
        }
    }

private:
    void work()
    {
        // Below the window's thread, so that it keeps painting and answering
        // while every core probes.
        errno = 0;
        // -1 is also a valid priority, so errno, cleared beforehand, is what tells a failure
        // apart.
        const int nice = ::getpriority(PRIO_PROCESS, 0);
        // Linux keeps the nice value per thread, so passing the thread id leaves the window's
        // thread alone. From 0 it goes to 5; from 17 it stops at 19, the weakest level.
        if (errno == 0)
            ::setpriority(PRIO_PROCESS, pid_t(::gettid()), std::min(nice + 5, 19));
        media::Decoder decoder;
        for (;;) {
            // The atomic increment gives each index to a single worker, in ascending order.
            const size_t i = m_next++;
            if (i >= m_paths.size() || m_cancel)
                break;
            {
                std::lock_guard lock(m_mutex);
                ++m_running;
            }
            // Probed without the lock, so that workers run side by side; the lock is held just for
            // the bookkeeping before and after.
            std::optional<TList_item> item = ProbeVideoFile(m_paths[i], decoder);
            std::lock_guard lock(m_mutex);
            m_results[i] = std::move(item);
            m_done[i] = true;
            --m_running;
            m_changed.notify_all();
        }
    }

    std::vector<QString> m_paths;
    std::vector<std::optional<TList_item>> m_results;
    // Kept apart from m_results because an empty result is a valid answer, "not recognised".
    // Guarded by m_mutex, also because vector<bool> packs neighbouring flags into shared memory.
    std::vector<bool> m_done;
    std::atomic<size_t> m_next{0};
    std::atomic<bool> m_cancel{false};
    // Probes under way, guarded by m_mutex; finish() waits for it to reach 0.
    int m_running = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::thread> m_threads;
};

} // namespace

AddReport VideoList::addCandidates(const std::vector<Candidate> &candidates)
{
    const bool wasEmpty = m_items.empty();
    AddReport report;
    m_cancelAdd = false;

    // Each distinct path that may need opening is probed once, ahead of time.
    std::vector<QString> probePaths;
    // Path to index in probePaths: candidates a, b, a give the paths [a, b] with a at 0 and b at
    // 1.
    QHash<QString, size_t> probeOf;
    for (const Candidate &candidate : candidates)
        if (candidate.mayOpen && !containsFile(candidate.path) && !probeOf.contains(candidate.path)) {
            probeOf.insert(candidate.path, probePaths.size());
            probePaths.push_back(candidate.path);
        }
    ProbePool pool(std::move(probePaths), m_probeThreads);

    // Taken in the order given, with the rules of a one-by-one add.
    const int total = int(candidates.size());
    for (int k = 0; k < total && !m_cancelAdd; ++k) {
        const Candidate &candidate = candidates[size_t(k)];
        if (m_betweenFiles)
            m_betweenFiles();
        if (m_cancelAdd)
            break;
        // Asked again here, since entries added earlier in this loop count as well.
        if (containsFile(candidate.path)) {
            countInReport(report.duplicateCount, report.duplicateReport, candidate.path);
            report.entries.push_back({candidate.path, AddReport::Outcome::Duplicate});
            emit addProgress(k + 1, total);
            continue;
        }
        // Stays empty for a candidate that may not be opened, which then falls into the "not
        // recognised" branch below.
        std::optional<TList_item> item;
        const auto probe = probeOf.constFind(candidate.path);
        if (candidate.mayOpen && probe != probeOf.cend()
            && !pool.take(probe.value(), item, m_betweenFiles, m_cancelAdd))
            break;
        emit addProgress(k + 1, total);
        if (!item) {
            countInReport(report.notRecognisedCount, report.notRecognisedReport, candidate.path);
            report.entries.push_back({candidate.path, AddReport::Outcome::NotRecognised});
            continue;
        }
        // Each record has its own heap block, so references from at() and item() survive the
        // growth of the vector.
        m_items.push_back(std::make_unique<TList_item>(std::move(*item)));
        ++report.addedCount;
        report.entries.push_back({candidate.path, AddReport::Outcome::Added});
        emit listChanged();
    }
    // Read before finish(), whose hook calls could still set the flag after all candidates were
    // handled.
    report.cancelled = m_cancelAdd;
    // Waits here with the hook running, which the join in the pool's destructor would not do.
    pool.finish(m_betweenFiles);
    if (!m_items.empty())
        selectLast();
    if (wasEmpty != m_items.empty())
        emit listStateChanged(!m_items.empty());
    return report;
}

AddReport VideoList::addFiles(const QStringList &paths)
{
    std::vector<Candidate> candidates;
    for (const QString &path : paths)
        candidates.push_back({path, true});
    return addCandidates(candidates);
}

AddReport VideoList::addDroppedPaths(const QStringList &paths)
{
    std::vector<Candidate> candidates;
    for (const QString &path : paths)
        candidates.push_back({path, !QFileInfo(path).isDir()});
    return addCandidates(candidates);
}

AddReport VideoList::addFolder(const QString &folder)
{
    // Paths are built on the folder text as given, not made absolute, and containsFile() compares
    // them in that form.
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    std::vector<Candidate> candidates;
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (name.startsWith(QLatin1Char('.')) || entry.isDir())
            continue;
        candidates.push_back({base + name, extensionInFilter(name)});
    }
    return addCandidates(candidates);
}

void VideoList::append(TList_item item)
{
    const bool wasEmpty = m_items.empty();
    // A record may arrive marked as selected; clearing the mark keeps the flags in agreement with
    // m_selected, which does not move here.
    item.Selected = false;
    m_items.push_back(std::make_unique<TList_item>(std::move(item)));
    emit listChanged();
    if (wasEmpty)
        emit listStateChanged(true);
}

void VideoList::setSelected(int index)
{
    // Rewrites every flag, so at most one entry is marked; -1 marks none. Emits nothing: callers
    // send the signals once the state is complete.
    for (int i = 0; i < count(); ++i)
        m_items[size_t(i)]->Selected = (i == index);
    m_selected = index;
}

void VideoList::selectLast()
{
    setSelected(count() - 1);
    emit selectionChanged(m_selected);
    emit listChanged();
}

bool VideoList::selectAt(int index)
{
    if (index < 0 || index >= count() || index == m_selected)
        return false;
    setSelected(index);
    emit selectionChanged(m_selected);
    emit listChanged();
    return true;
}

bool VideoList::removeSelected()
{
    if (m_selected < 0 || m_selected >= count())
        return false;
    m_items.erase(m_items.begin() + m_selected);
    if (m_items.empty()) {
        m_selected = -1;
        emit selectionChanged(-1);
        emit listChanged();
        emit listStateChanged(false);
        return true;
    }
    // The index now points at the entry that followed. With 3 entries and the last selected,
    // min(2, 1) moves it to 1.
    setSelected(std::min(m_selected, count() - 1));
    emit selectionChanged(m_selected);
    emit listChanged();
    return true;
}

void VideoList::clear()
{
    const bool wasEmpty = m_items.empty();
    m_items.clear();
    m_selected = -1;
    // Sent even if the list was empty already, unlike listStateChanged(), which reports a real
    // change.
    emit selectionChanged(-1);
    emit listChanged();
    if (!wasEmpty)
        emit listStateChanged(false);
}

} // namespace workspace
