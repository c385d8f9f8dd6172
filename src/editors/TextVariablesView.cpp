/*
 * Marks variable names in the text and sums them up in a one-line note. Both classes find names
 * through layers::variableSpans, the highlighter block by block and the bar over the whole stored
 * text. The bar's setters, its switch and its resizing all end in updateNote, which rebuilds the
 * note from stored state, so the setters may be called in any order.
 */
#include "editors/TextVariablesView.h"

#include "editors/EditorLabel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextCharFormat>

#include <algorithm>

namespace editors {

// Span offsets count from the start of this block, as setFormat expects; a name broken across two
// blocks is not matched here as one.
void VariableHighlighter::highlightBlock(const QString &text)
{
    QTextCharFormat known;
    known.setForeground(QColor(20, 80, 200));
    QTextCharFormat unknown;
    unknown.setForeground(QColor(200, 30, 30));
    unknown.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    unknown.setUnderlineColor(QColor(200, 30, 30));
    unknown.setToolTip(QStringLiteral("Not a variable: stays as written"));
    for (const layers::VariableSpan &span : layers::variableSpans(text))
        setFormat(span.start, span.length, span.known ? known : unknown);
}

TextVariablesBar::TextVariablesBar(QWidget *parent) : QWidget(parent)
{
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("VariablesNote"));
    m_note->setTextFormat(Qt::PlainText);
    m_rawCheck = new QCheckBox(QStringLiteral("Raw text"), this);
    m_rawCheck->setObjectName(QStringLiteral("RawTextCheck"));
    m_rawCheck->setToolTip(QStringLiteral("Show the text as written, with its {variables} unexpanded"));
    m_rawCheck->setAccessibleName(QStringLiteral("Raw text"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(m_note, 1);
    row->addWidget(m_rawCheck);
    connect(m_rawCheck, &QCheckBox::toggled, this, [this](bool raw) {
        updateNote();
        emit rawChanged(raw);
    });
    // Runs last because updateNote reads both child widgets; with nothing set yet it shows "no
    // video".
    updateNote();
}

void TextVariablesBar::setVariables(const layers::TextVariables *vars)
{
    // Keeps a copy, so the caller's object need not outlive this call.
    if (vars)
        m_vars = *vars;
    else
        m_vars.reset();
    updateNote();
}

void TextVariablesBar::setText(const QString &raw)
{
    m_raw = raw;
    updateNote();
}

void TextVariablesBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateNote();
}

bool TextVariablesBar::showsRaw() const { return m_rawCheck->isChecked(); }

void TextVariablesBar::updateNote()
{
    QStringList unknown;
    for (const layers::VariableSpan &span : layers::variableSpans(m_raw))
        if (!span.known)
            unknown << m_raw.mid(span.start, span.length);
    // A name misspelt twice is listed once, at its first position.
    unknown.removeDuplicates();
    QString note;
    if (!m_vars)
        note = QStringLiteral("Variables: no video");
    else if (showsRaw())
        note = QStringLiteral("Showing the raw text");
    else
        note = QStringLiteral("%1 (%2/%3)").arg(m_vars->filename).arg(m_vars->index).arg(m_vars->count);
    if (!unknown.isEmpty())
        note += QStringLiteral(" · unknown: ") + unknown.join(QLatin1Char(' '));
    // With a width of 300 and a check box hint of 80, 212 pixels remain; at width 60 the result
    // would be -28, so the floor of 20 applies.
    const int room = std::max(20, width() - m_rawCheck->sizeHint().width() - 8);
    m_note->setText(m_note->fontMetrics().elidedText(note, Qt::ElideMiddle, room));
    // The tooltip carries the full note, since the label may show it shortened in the middle.
    m_note->setToolTip(note + QStringLiteral("\nVariables: {") + layers::variableNames().join(QStringLiteral("} {"))
                       + QStringLiteral("}; {{ and }} write braces."));
    QPalette palette = m_note->palette();
    palette.setColor(QPalette::WindowText, unknown.isEmpty() ? QColor(60, 60, 60) : QColor(190, 30, 30));
    m_note->setPalette(palette);
}

} // namespace editors
