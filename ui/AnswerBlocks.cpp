/*
 * Keeps a list model of answer blocks in step with a growing answer string. setAnswer rescans only
 * from m_stableEnd with blocksFrom, which splits each segment from scanAnswerSegments into code
 * blocks and prose paragraphs. replaceTail then compares these blocks with the rows after the
 * first m_stableBlocks and updates, inserts or removes only the rows that differ. shownAs renders
 * each new or changed block. After each call, the stable prefix moves to the end of the last
 * closed segment.
 */
#include "ui/AnswerBlocks.h"

#include "ui/AnswerRichText.h"
#include "ui/AnswerSegments.h"

AnswerBlocks::AnswerBlocks(QObject* parent)
    : QAbstractListModel(parent) {
    // Needed because setAnswer with an empty string returns early (it equals the empty m_answer),
    // so the model would otherwise start with no rows.
    m_blocks.append(shownAs({false, true, {}, false, {}})); // an empty answer is one empty paragraph
}

QStringList AnswerBlocks::paragraphs(const QString& text) {
    QStringList pieces;
    qsizetype start = 0;
    // The search resumes one past the match, so every overlapping pair in a run of newlines is
    // tested.
    for (qsizetype at = text.indexOf(u"\n\n"); at >= 0; at = text.indexOf(u"\n\n", at + 1)) {
        // A split happens only when the pair is not part of a longer newline run and is not at the
        // very end: "a\n\nb" gives "a" and "b", while "a\n\n\nb" and "a\n\n" stay whole.
        const bool single = (at == 0 || text.at(at - 1) != QLatin1Char('\n')) && at + 2 < text.size() &&
                            text.at(at + 2) != QLatin1Char('\n');
        if (!single)
            continue;
        pieces.append(text.mid(start, at - start));
        start = at + 2;
    }
    // The last piece is always added, so the result is never empty; empty text gives one empty
    // paragraph.
    pieces.append(text.mid(start));
    return pieces;
}

QList<AnswerBlocks::Block> AnswerBlocks::blocksFrom(qsizetype from, qsizetype* closedEnd,
                                                    qsizetype* closedBlocks) const {
    const AnswerSegmentScan scan = scanAnswerSegments(m_answer, from);
    QList<Block> blocks;
    for (qsizetype i = 0; i < scan.segments.size(); ++i) {
        const AnswerSegment& segment = scan.segments.at(i);
        if (segment.isCode()) {
            // A code segment is always a single block that starts its segment.
            blocks.append({true, true, segment.content, false, {}});
        } else {
            bool first = true;
            for (const QString& paragraph : paragraphs(segment.content)) {
                // Only a segment's first paragraph starts the segment.
                blocks.append({false, first, paragraph, false, {}});
                first = false;
            }
        }
        // Records the block count right after the last closed segment; these blocks become rows
        // that later calls leave alone.
        if (i + 1 == scan.closedCount)
            *closedBlocks = blocks.size();
    }
    // With no closed segment, none of the new blocks become stable.
    if (scan.closedCount == 0)
        *closedBlocks = 0;
    *closedEnd = scan.closedEnd;
    return blocks;
}

void AnswerBlocks::setAnswer(const QString& answer) {
    if (answer == m_answer)
        return;
    // Anything but growth at the end (a new answer, an edit) is looked at from the start.
    if (!answer.startsWith(m_answer)) {
        m_stableEnd = 0;
        m_stableBlocks = 0;
    }
    m_answer = answer;

    qsizetype closedEnd = 0;
    qsizetype closedBlocks = 0;
    // The scan starts where the closed segments end, and its `closedEnd` is used directly as the
    // next stable end.
    QList<Block> tail = blocksFrom(m_stableEnd, &closedEnd, &closedBlocks);
    // An empty or blank answer is shown as it is.
    if (m_stableBlocks == 0 && tail.isEmpty())
        tail.append({false, true, m_answer, false, {}});
    // Must run before m_stableBlocks grows, because replaceTail treats the old stable count as the
    // first row of the tail.
    replaceTail(tail);
    m_stableEnd = closedEnd;
    // Added, because closedBlocks counts blocks from the old stable point.
    m_stableBlocks += closedBlocks;
    emit answerChanged();
}

// Code is always rich text. Prose is shown exactly as written when the parser reports that nothing
// was styled or changed.
AnswerBlocks::Block AnswerBlocks::shownAs(Block block) {
    if (block.isCode) {
        block.isPlain = false;
        block.shown = AnswerRichText::fromCode(block.source);
        return block;
    }
    bool styled = false;
    const QString html = AnswerRichText::fromInlineMarkdown(block.source, &styled);
    block.isPlain = !styled;
    block.shown = styled ? html : block.source;
    return block;
}

void AnswerBlocks::replaceTail(const QList<Block>& tail) {
    // The number of rows currently showing the unstable part.
    const qsizetype oldCount = m_blocks.size() - m_stableBlocks;
    const qsizetype common = std::min(oldCount, tail.size());
    for (qsizetype i = 0; i < common; ++i) {
        Block& shown = m_blocks[m_stableBlocks + i];
        const Block& fresh = tail.at(i);
        // Only the inputs are compared, so a row whose text is unchanged is neither re-rendered
        // nor signalled.
        if (shown.isCode == fresh.isCode && shown.startsSegment == fresh.startsSegment &&
            shown.source == fresh.source)
            continue;
        shown = shownAs(fresh);
        const QModelIndex changed = index(int(m_stableBlocks + i));
        emit dataChanged(changed, changed);
    }
    if (tail.size() > oldCount) {
        // New rows go after the current last row; the last new index is m_stableBlocks +
        // tail.size() - 1.
        beginInsertRows({}, int(m_blocks.size()), int(m_stableBlocks + tail.size() - 1));
        for (qsizetype i = common; i < tail.size(); ++i)
            m_blocks.append(shownAs(tail.at(i)));
        endInsertRows();
    } else if (tail.size() < oldCount) {
        // Surplus rows from the old tail are dropped from the end.
        beginRemoveRows({}, int(m_stableBlocks + tail.size()), int(m_blocks.size() - 1));
        m_blocks.resize(m_stableBlocks + tail.size());
        endRemoveRows();
    }
}

int AnswerBlocks::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_blocks.size());
}

QVariant AnswerBlocks::data(const QModelIndex& index, int role) const {
    // Rejects invalid and out-of-range indexes before m_blocks is read.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Block& block = m_blocks.at(index.row());
    switch (role) {
    case IsCodeRole:
        return block.isCode;
    case Qt::DisplayRole:
    // The display role and ShownRole give the same text.
    case ShownRole:
        return block.shown;
    case IsPlainRole:
        return block.isPlain;
    case StartsSegmentRole:
        return block.startsSegment;
    case SourceRole:
        return block.source;
    default:
        return {};
    }
}

// Only these five names reach QML; DisplayRole gets no name here.
QHash<int, QByteArray> AnswerBlocks::roleNames() const {
    return {{IsCodeRole, "isCode"},
            {ShownRole, "shown"},
            {IsPlainRole, "isPlain"},
            {StartsSegmentRole, "startsSegment"},
            {SourceRole, "source"}};
}
