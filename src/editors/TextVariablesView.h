#pragma once
// What the text editor shows of text variables (layers/TextVariables.h): the
// names in the text marked (known ones in blue, unknown ones red and wavy
// underlined: they stay as written), and a bar under the text that says whose
// variables the sample shows, with a switch to show the raw text instead.
// Main thread.
#include "layers/TextVariables.h"

#include <QSyntaxHighlighter>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;

namespace editors {

class VariableHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString &text) override;
};

class TextVariablesBar : public QWidget {
    Q_OBJECT
public:
    explicit TextVariablesBar(QWidget *parent = nullptr);
    // The video whose variables the sample shows; null: none (the raw text).
    void setVariables(const layers::TextVariables *vars);
    // The text as written, for the note on unknown names.
    void setText(const QString &raw);
    // The switch: the sample shows the text as written.
    bool showsRaw() const;
    QCheckBox *rawCheck() const { return m_rawCheck; }
    QLabel *noteLabel() const { return m_note; }

signals:
    void rawChanged(bool raw);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateNote();

    std::optional<layers::TextVariables> m_vars;
    QString m_raw;
    QLabel *m_note = nullptr;      // "VariablesNote": whose variables, unknown names
    QCheckBox *m_rawCheck = nullptr; // "RawTextCheck": "Raw text"
};

} // namespace editors
