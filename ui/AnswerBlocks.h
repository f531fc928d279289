#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What FormattedAnswerView draws, one row per block: a closed code block, or one paragraph of a
// text segment (prose split at its blank lines, which inline Markdown never spans). A streamed
// answer grows at its end, so only the blocks after the last closed code block are looked at
// again, and only the rows whose text changed are updated: the cost of a fragment depends on the
// paragraph being written, not on the length of the answer.
class AnswerBlocks : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString answer READ answer WRITE setAnswer NOTIFY answerChanged)

public:
    enum Role {
        IsCodeRole = Qt::UserRole,
        // What the block's text item shows: rich text, or a paragraph as written when it has no
        // markup (IsPlainRole), which a plain text item draws without a rich-text document.
        ShownRole,
        IsPlainRole,
        // The first block of a segment; the others follow a blank line of their paragraph.
        StartsSegmentRole,
        // What the block says as written (the code, or the text with its markup), read out by
        // assistive technology.
        SourceRole,
    };
    Q_ENUM(Role)

    explicit AnswerBlocks(QObject* parent = nullptr);

    QString answer() const { return m_answer; }
    void setAnswer(const QString& answer);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The paragraphs of a text segment: split where exactly one blank line separates two lines.
    static QStringList paragraphs(const QString& text);

signals:
    void answerChanged();

private:
    struct Block {
        bool isCode = false;
        bool startsSegment = true;
        QString source;
        // Made only for blocks that are new or changed.
        bool isPlain = false;
        QString shown;
    };

    static Block shownAs(Block block);
    QList<Block> blocksFrom(qsizetype from, qsizetype* closedEnd, qsizetype* closedBlocks) const;
    // Makes the rows after the stable ones show `tail`, touching only the rows that differ.
    void replaceTail(const QList<Block>& tail);

    QString m_answer;
    QList<Block> m_blocks;
    // m_answer up to m_stableEnd is made of closed segments, shown by the first m_stableBlocks rows.
    qsizetype m_stableEnd = 0;
    qsizetype m_stableBlocks = 0;
};
