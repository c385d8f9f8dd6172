// "Check all videos" from the main window and the output window.
#include "app/windows/MainWindow.h"

#include "app/widgets/VideoListView.h"
#include "app/widgets/WindowPlacement.h"
#include "app/windows/CheckVideosWindow.h"

void MainWindow::checkAllVideos(QWidget *parent)
{
    if (m_closing || m_videoList.isEmpty())
        return;
    stopPlayer();
    std::vector<workspace::TList_item> videos;
    for (int i = 0; i < m_videoList.count(); ++i)
        videos.push_back(m_videoList.at(i));
    ui::CheckVideosWindow window(m_design, videos, parent ? parent : this);
    ui::centreOnScreen(&window, screen());
    if (window.exec() != QDialog::Accepted || window.chosenVideo() < 0)
        return;
    // The chosen video becomes the selected one, and the text editor opens on it.
    m_videoList.selectAt(window.chosenVideo());
    m_listView->update();
    listRowSelected();
    openTextEditor();
}
