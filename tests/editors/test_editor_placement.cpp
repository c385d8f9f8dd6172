// The text editor's text variables (the selected video's expansion on the
// sample, the "Raw text" switch, unknown names marked) and the anchor and fit
// controls of the "Placement..." panel, driven as a user would.
#include "editors/AnchorFitControls.h"
#include "editors/TextEditorWindow.h"
#include "editors/TextVariablesView.h"
#include "layers/FramePlacement.h"
#include "layers/LayerList.h"
#include "layers/TextLayer.h"
#include "workspace/Settings.h"
#include "TestMedia.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

// Works a TextEditorWindow with clicks, keys and inserted text, then reads the outcome from the
// layer's Settings, the sample picture and the controls. The fixture owns the layer list and the
// editor state and hands both to the editor, so text() reads the very layer the editor changes.
// One clip of 320 x 240 pixels, made on first use and kept for the whole process, is behind the
// pixel figures. A test has to add a layer before it calls text().
const QString &clip()
{
    static const QString path = testmedia::makeClip("editor-source.mp4", 2.0, 320, 240, false);
    return path;
}

class PlacementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        workspace::setWorkFolder(m_work.path());
        ASSERT_FALSE(clip().isEmpty());
        m_editor = std::make_unique<TextEditorWindow>(m_layers, m_state);
        m_editor->setVideo(clip(), 2000000);
        m_editor->show();
    }
    template <class T>
    T *control(const char *name) const
    {
        // Matches both the object name and the type T, so a control of another class under that
        // name counts as not found. The expectation names it before a caller uses the null
        // pointer.
        T *found = m_editor->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void setMemo(const QString &t)
    {
        auto *memo = control<QPlainTextEdit>("Memo1");
        memo->setFocus();
        // With everything selected, the insertion replaces the old text instead of adding to it.
        memo->selectAll();
        memo->insertPlainText(t);
    }
    // The cast is unchecked: index 0 must hold a text layer, which is so once ADD_TEXT_BUTTON has
    // been clicked.
    layers::TTextLayer &text() const { return *static_cast<layers::TTextLayer *>(m_layers.at(0)); }

    QTemporaryDir m_work;
    layers::LayerList m_layers;
    editors::EditorState m_state;
    // Declared last and so destroyed first, while the layers and the state it was given still
    // exist.
    std::unique_ptr<TextEditorWindow> m_editor;
};

TEST_F(PlacementTest, TheSampleShowsTheVideosNameWithARawSwitchAndUnknownNamesMarked)
{
    layers::TextVariables vars;
    // 40 characters against the 10 of "{basename}", so the raw text is clearly narrower than half
    // the expanded width.
    vars.basename = QStringLiteral("a rather long name of the selected video");
    vars.filename = vars.basename + QStringLiteral(".mp4");
    vars.index = 2;
    vars.count = 3;
    m_editor->setTextVariables(&vars);
    setMemo(QStringLiteral("{basename}"));
    QTest::mouseClick(control<QPushButton>("ADD_TEXT_BUTTON"), Qt::LeftButton);
    ASSERT_EQ(m_layers.size(), 1);
    // The template keeps what was written; the sample shows the name.
    EXPECT_EQ(text().Lines, QStringList{QStringLiteral("{basename}")});
    EXPECT_EQ(text().drawnLines(0), QStringList{vars.basename});
    const int expandedWidth = text().Settings.TextWidth;
    const QImage expanded = m_editor->sampleFrame();
    EXPECT_TRUE(control<QLabel>("VariablesNote")->toolTip().contains(vars.filename));

    // "Raw text" shows what was written, and back.
    auto *raw = control<QCheckBox>("RawTextCheck");
    QTest::mouseClick(raw, Qt::LeftButton);
    // With no variables set, the layer draws the braces as they were written.
    EXPECT_EQ(text().variables(), nullptr);
    EXPECT_LT(text().Settings.TextWidth, expandedWidth / 2);
    EXPECT_NE(m_editor->sampleFrame(), expanded);
    QTest::mouseClick(raw, Qt::LeftButton);
    EXPECT_EQ(text().Settings.TextWidth, expandedWidth);
    EXPECT_EQ(m_editor->sampleFrame(), expanded);

    // An unknown name: red in the memo, named in the note.
    setMemo(QStringLiteral("{basename} {nope}"));
    EXPECT_TRUE(control<QLabel>("VariablesNote")->toolTip().contains(QLatin1String("unknown: {nope}")));
    const QTextBlock block = control<QPlainTextEdit>("Memo1")->document()->firstBlock();
    // Both start out invalid, with red, green and blue at 0, so a range that is never found fails
    // the checks on red and blue below.
    QColor known, unknown;
    QCoreApplication::processEvents(); // the marks follow an edit from the event loop
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        if (range.start == 0)
            known = range.format.foreground().color();
        // "{basename}" takes positions 0 to 9 and the space 10, so "{nope}" starts at 11.
        if (range.start == 11)
            unknown = range.format.foreground().color();
    }
    EXPECT_GT(unknown.red(), 150);
    EXPECT_LT(unknown.green(), 80);
    EXPECT_GT(known.blue(), 150);
    // A name that is not known stays in the drawn text as written, while the known one beside it
    // is still expanded.
    EXPECT_EQ(text().drawnLines(0), QStringList{vars.basename + QStringLiteral(" {nope}")});
}

TEST_F(PlacementTest, ThePanelAnchorsFitsAndNamesItsControls)
{
    QTest::mouseClick(control<QPushButton>("ADD_TEXT_BUTTON"), Qt::LeftButton);
    auto *button = control<editors::PlacementButton>("PlacementButton");
    EXPECT_FALSE(button->toolTip().isEmpty());
    QTest::mouseClick(button, Qt::LeftButton);
    QFrame *panel = button->panel();
    ASSERT_TRUE(panel->isVisible());
    for (const char *name : {"AnchorBox", "MarginBox", "FitBox", "FitPercentBox"}) {
        auto *w = panel->findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_NE(w, nullptr) << name;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << name;
        EXPECT_FALSE(w->toolTip().isEmpty()) << name;
    }

    // The last anchor with the keyboard: bottom right, right at its place.
    auto *anchor = panel->findChild<QComboBox *>(QStringLiteral("AnchorBox"));
    EXPECT_TRUE(anchor->hasFocus());
    // End picks the last entry, so this relies on bottom right being last in the box.
    QTest::keyClick(anchor, Qt::Key_End);
    // A reference, so the checks below see each later change of the layer without fetching it
    // again.
    const auto &s = text().Settings;
    EXPECT_EQ(s.Anchor, layers::AnchorBottomRight);
    EXPECT_EQ(s.PosX, 0);
    EXPECT_EQ(control<QDoubleSpinBox>("text_x")->value(), 0);
    // With no offset and no margin yet, the block ends exactly at the frame's right and bottom
    // edges, 320 and 240.
    EXPECT_EQ(s.Bounds.Right, 320);
    EXPECT_EQ(s.Bounds.Bottom, 240);
    auto *margin = panel->findChild<QDoubleSpinBox *>(QStringLiteral("MarginBox"));
    margin->setFocus();
    // Selects the old value so that the typed digits replace it; Enter then commits the number.
    QTest::keyClick(margin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(margin, QStringLiteral("10"));
    QTest::keyClick(margin, Qt::Key_Enter);
    EXPECT_EQ(s.Margin, 10);
    // The margin is a percentage of the frame's short side for both edges: 10 % of 240 is 24, so
    // the block ends at 296 and 216. Measured on the width it would be 32.
    EXPECT_EQ(s.Bounds.Right, 320 - 24);
    EXPECT_EQ(s.Bounds.Bottom, 240 - 24);

    // Fit "Short side" keeps the size drawn now; another share resizes it.
    const int height = s.TextHeight;
    auto *fit = panel->findChild<QComboBox *>(QStringLiteral("FitBox"));
    fit->setFocus();
    QTest::keyClick(fit, Qt::Key_End);
    EXPECT_EQ(s.FitShortSide, 1);
    // The share is worked out from the height drawn at the moment of switching: a text 36 pixels
    // high would give 15 %.
    EXPECT_NEAR(s.FitPercent, 100.0 * height / 240, 0.01);
    EXPECT_NEAR(s.TextHeight, height, 2);
    auto *percent = panel->findChild<QDoubleSpinBox *>(QStringLiteral("FitPercentBox"));
    percent->setFocus();
    QTest::keyClick(percent, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(percent, QStringLiteral("25"));
    QTest::keyClick(percent, Qt::Key_Enter);
    // 25 % of the short side, 240, is 60 pixels.
    EXPECT_NEAR(s.TextHeight, 60, 3);
    // The bottom edge stays at 216 after the resize, as the block is held by its anchored corner
    // and not by its top left.
    EXPECT_EQ(s.Bounds.Bottom, 240 - 24);
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());

    // The automatic size box is the fit "Width".
    QTest::mouseClick(control<QCheckBox>("AutoSizeCheck"), Qt::LeftButton);
    EXPECT_EQ(s.AutoSize, 1);
    // The two ways of sizing exclude each other: turning on the automatic size clears the short
    // side fit, and the box in the closed panel follows.
    EXPECT_EQ(s.FitShortSide, 0);
    EXPECT_EQ(fit->currentIndex(), int(editors::FitControls::Width));

    // A preset moves the anchor of an anchored layer.
    QTest::mouseClick(control<QPushButton>("PlumeButton1"), Qt::LeftButton);
    EXPECT_EQ(s.Anchor, layers::AnchorTopLeft);
    // The margin of 10 % outlives the change of anchor and now counts from the left edge, 24
    // pixels in.
    EXPECT_EQ(s.Bounds.Left, 24);
    // The box's entries stand in the order of the anchor values, so an index can be compared with
    // the constant.
    EXPECT_EQ(anchor->currentIndex(), int(layers::AnchorTopLeft));
}

} // namespace
