// Designs as files in the main window: saved and opened back exactly, the
// refusals that leave the current design alone, the recent list, and the
// autosave that a killed program finds again at its next start.
#include "app/startup/DesignFiles.h"
#include "app/windows/MainWindow.h"
#include "app/widgets/MessageBoxes.h"
#include "output/WatermarkTemplate.h"
#include "workspace/Settings.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QByteArray kDesign = R"j({
    "version": 1,
    "layers": [
        {"kind": "text", "Lines": ["Draft", "2026"], "PosX": 5, "Color": "#FFD200", "Stroke": true,
         "keys": [{"KeyTime": 0, "Opacity": 0}, {"KeyTime": 1000000}]},
        {"kind": "image", "FileName": "logo.png", "PosX": 60, "Opacity": 178},
        {"kind": "shape", "ShapeKind": 0, "Points": [[10, 10], [200, 80]], "DrawColor": "#0000FF"}
    ],
    "effects": {"Brightness": 20, "OldFilm": 2},
    "output": {"Format": ".mkv", "VBR": true, "Destination": "Original Folder(s)"}
})j";

class DesignFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        workspace::setWorkFolder(m_work.path());
        ui::setMessageBoxHook([this](const QString &text, const QString &, QMessageBox::StandardButtons) {
            m_shown << text;
            return m_answer;
        });
        QImage logo(30, 10, QImage::Format_ARGB32);
        logo.fill(qRgba(200, 30, 30, 128));
        ASSERT_TRUE(logo.save(m_work.filePath(QStringLiteral("logo.png"))));
        m_form = std::make_unique<MainWindow>();
        ASSERT_TRUE(m_form->created());
        m_form->designFiles().setChooser([this](bool, const QString &) { return m_chosen; });
    }
    void TearDown() override
    {
        m_form.reset();
        ui::setMessageBoxHook({});
    }

    void loadSample()
    {
        QString error;
        ASSERT_TRUE(output::parseTemplate(kDesign, m_work.path(), m_work.path(), m_form->design(), &error))
            << error.toStdString();
    }
    QByteArray designText() const { return output::templateToJson(m_form->design(), m_work.path()); }
    void trigger(QAction *action) { action->trigger(); }

    QTemporaryDir m_work;
    std::unique_ptr<MainWindow> m_form;
    QStringList m_shown;
    QMessageBox::StandardButton m_answer = QMessageBox::Yes;
    QString m_chosen;
};

} // namespace

TEST_F(DesignFilesTest, SaveNewAndOpenGiveTheSameDesignBack)
{
    loadSample();
    const QByteArray before = designText();
    m_chosen = m_work.filePath(QStringLiteral("Designs/my design")); // the extension is added
    trigger(m_form->m_saveDesignAsAction);
    const QString saved = m_chosen + QStringLiteral(".json");
    ASSERT_TRUE(QFile::exists(saved)) << m_shown.join('|').toStdString();

    // New asks first; No keeps the design.
    m_answer = QMessageBox::No;
    trigger(m_form->m_newDesignAction);
    EXPECT_EQ(designText(), before);
    m_answer = QMessageBox::Yes;
    trigger(m_form->m_newDesignAction);
    EXPECT_TRUE(m_form->design().layers.empty());
    EXPECT_TRUE(m_form->design().effects.isZero());

    m_chosen = saved;
    trigger(m_form->m_openDesignAction);
    EXPECT_EQ(designText(), before);
    EXPECT_EQ(m_form->design().layers.size(), 3);

    // The recent list names it, and its item opens it.
    m_form->m_recentDesignsMenu->aboutToShow();
    const auto items = m_form->m_recentDesignsMenu->actions();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->data().toString(), QFileInfo(saved).absoluteFilePath());
    trigger(m_form->m_newDesignAction);
    items[0]->trigger();
    EXPECT_EQ(designText(), before);
}

TEST_F(DesignFilesTest, AFileThatIsNoReadableDesignIsRefusedAndTheDesignStays)
{
    loadSample();
    const QByteArray before = designText();
    QByteArray huge(17 * 1024 * 1024, ' ');
    const struct {
        const char *name;
        QByteArray content; // empty: make a folder of that name
        const char *reason; // a piece of the message
    } cases[] = {
        {"folder.json", {}, "folder"},
        {"huge.json", huge, "16 MiB"},
        {"newer.json", R"({"version": 7, "layers": []})", "version 7"},
        {"broken.json", "{\"layers\": [", ""},
        {"bad-field.json", R"({"layers": [{"kind": "text", "Lines": ["a"], "PosX": "left"}]})",
         "layers[0].PosX"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = m_work.filePath(QString::fromLatin1(c.name));
        if (c.content.isEmpty())
            ASSERT_TRUE(QDir().mkpath(path));
        else {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        m_shown.clear();
        m_chosen = path;
        trigger(m_form->m_openDesignAction);
        ASSERT_EQ(m_shown.size(), 1);
        EXPECT_TRUE(m_shown[0].startsWith(QStringLiteral("The design could not be opened.")));
        EXPECT_TRUE(m_shown[0].contains(QString::fromLatin1(c.reason))) << m_shown[0].toStdString();
        EXPECT_EQ(designText(), before);
    }
    // None of them became a recent design.
    EXPECT_TRUE(m_form->designFiles().recentDesigns().isEmpty());
}

TEST_F(DesignFilesTest, AKilledProgramFindsItsDesignAtTheNextStart)
{
    loadSample();
    const QByteArray before = designText();
    // Written a moment after the change, without closing the window.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ui::DesignFiles::autosavePath()), 10000);
    // Destroying the window without a close is what a kill leaves behind.
    m_form.reset();
    m_form = std::make_unique<MainWindow>();
    EXPECT_EQ(designText(), before);

    // A spoilt autosave is set aside, not lost, and the program starts empty.
    m_form.reset();
    QFile f(ui::DesignFiles::autosavePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{ spoilt");
    f.close();
    m_form = std::make_unique<MainWindow>();
    EXPECT_TRUE(m_form->design().layers.empty());
    EXPECT_TRUE(QFile::exists(ui::DesignFiles::autosavePath() + QStringLiteral(".unreadable")));
}
