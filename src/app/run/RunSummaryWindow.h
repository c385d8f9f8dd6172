#pragma once
// The summary shown after every conversion run: each video of the run with
// what became of it (converted, failed and why, stopped half-way, not
// started, converted in part), the decoding errors the engine reported, the
// output file's name (its path in the hint; none where no file was kept),
// and the run's total time. A kept file (converted, stopped or converted in
// part) can be opened or shown in its folder from here. Main thread.
#include "output/RunRecord.h"

#include <QDialog>
#include <QString>

#include <vector>

namespace output {
class RunActions;
}
class QLabel;
class QPushButton;
class QTreeWidget;

class RunSummaryWindow : public QDialog {
    Q_OBJECT
public:
    // `actions` (may be null: the folder is opened) shows a file in its
    // folder; it must outlive the window.
    RunSummaryWindow(const std::vector<output::RunRecord> &records, const QString &totalTime,
                     QWidget *parent = nullptr, output::RunActions *actions = nullptr);

    // Text of the result column for a record.
    static QString resultText(const output::RunRecord &record);

    QTreeWidget *SummaryList = nullptr; // one row per video: video, result, output file
    QLabel *TotalLabel = nullptr;       // counts and the total time
    QPushButton *OpenFileButton = nullptr, *OpenFolderButton = nullptr, *CloseButton = nullptr;

private:
    QString selectedOutput() const;
};
