// The windows the main window opens over the selected video: the three
// watermark editors and the effect window (made on first use and kept), the
// file information and the about box.
#include "app/windows/MainWindow.h"

#include "editors/ImageEditorWindow.h"
#include "editors/ShapeEditorWindow.h"
#include "editors/TextEditorWindow.h"
#include "output/DesignVariables.h"

#include "app/widgets/PlayerDisplay.h"
#include "app/widgets/WindowPlacement.h"
#include "app/windows/AboutWindow.h"
#include "app/windows/EffectWindow.h"
#include "app/windows/VideoInfoWindow.h"

// Opens the modal windows that work on the selected video. Each editor is built on first request
// over the same design layers and the same editor state, so what one editor changes is there for
// the next. The open methods go through runEditor(), which stops the player, hides the main
// window, runs the editor and refreshes the preview. The effect window takes its own path and
// leaves the main window visible.
TextEditorWindow &MainWindow::textEditor()
{
    if (!m_textEditor) {
        m_textEditor = std::make_unique<TextEditorWindow>(m_design.layers, m_editorState);
        // The lambda reads m_closing each time it is called, so the kept editor sees the current
        // value and not the one from its creation.
        m_textEditor->setClosingFlag([this] { return m_closing; });
    }
    return *m_textEditor;
}

void MainWindow::openTextEditor()
{
    if (m_closing)
        return;
    TextEditorWindow &editor = textEditor();
    const layers::TextVariables vars = selectedVideoVariables();
    // vars lives until runEditor() returns, so the pointer stays valid for the whole modal
    // session. Without a selection runEditor() returns before showing anything.
    editor.setTextVariables(m_videoList.SelectedVideo() >= 0 ? &vars : nullptr);
    runEditor(editor);
}

layers::TextVariables MainWindow::selectedVideoVariables() const
{
    const int selected = m_videoList.SelectedVideo();
    if (selected < 0 || selected >= m_videoList.count())
        return {};
    // The position is passed counting from 1: the first of five videos gives 1 and 5.
    return output::videoVariables(m_videoList.at(selected), selected + 1, m_videoList.count(),
                                  QDate::currentDate());
}

ShapeEditorWindow &MainWindow::shapeEditor()
{
    if (!m_shapeEditor) {
        m_shapeEditor = std::make_unique<ShapeEditorWindow>(m_design.layers, m_editorState);
        m_shapeEditor->setClosingFlag([this] { return m_closing; });
    }
    return *m_shapeEditor;
}

void MainWindow::openShapeEditor()
{
    if (m_closing)
        return;
    runEditor(shapeEditor());
}

ImageEditorWindow &MainWindow::imageEditor()
{
    if (!m_imageEditor) {
        m_imageEditor = std::make_unique<ImageEditorWindow>(m_design.layers, m_editorState);
        m_imageEditor->setClosingFlag([this] { return m_closing; });
    }
    return *m_imageEditor;
}

void MainWindow::openImageEditor()
{
    if (m_closing)
        return;
    runEditor(imageEditor());
}

void MainWindow::runEditor(EditorShell &editor)
{
    const int selected = m_videoList.SelectedVideo();
    // Checked before hide(), so a refused call leaves the main window on screen.
    if (m_closing || selected < 0 || selected >= m_videoList.count())
        return;
    stopPlayer();
    hide();
    const workspace::TList_item &item = m_videoList.at(selected);
    // Every editor's sample shows the text with this video's variables.
    if (&editor != m_textEditor.get()) {
        // The text editor is skipped because openTextEditor() has already given it the variables.
        // If it was never made, the pointer is null and differs from every editor.
        const layers::TextVariables vars = selectedVideoVariables();
        output::setDesignVariables(m_design, &vars);
    }
    editor.setVideo(item.FileName, item.Duration);
    ui::centreOnScreen(&editor, screen());
    editor.exec();
    // Refreshes the preview with the edits before the main window comes back.
    designChanged();
    show();
}

EffectWindow &MainWindow::effectWindow()
{
    // Reads m_preview without a check, so createPlayer() must have run before the first call. The
    // callback lets the window refresh the preview while it is still open.
    if (!m_effectWindow)
        m_effectWindow = std::make_unique<EffectWindow>(m_design.effects, m_preview->effects(), m_editorState,
                                                        [this] { designChanged(); });
    return *m_effectWindow;
}

void MainWindow::openEffectWindow()
{
    const int selected = m_videoList.SelectedVideo();
    if (m_closing || selected < 0 || selected >= m_videoList.count())
        return;
    EffectWindow &window = effectWindow();
    const workspace::TList_item &item = m_videoList.at(selected);
    window.setVideo(item.FileName, item.Duration);
    ui::centreOnScreen(&window, screen());
    window.exec();
    designChanged();
}

void MainWindow::showVideoInformation()
{
    if (m_videoList.SelectedVideo() == -1)
        return;
    stopPlayer();
    ui::VideoInfoWindow info(this);
    info.showFor(m_videoList.at(m_videoList.SelectedVideo()).FileName);
}

void MainWindow::showAbout()
{
    ui::AboutWindow about(this);
    about.showCentred();
}
