/*
 * Writes a growing, revisable speech transcript into a text field that the user may go on editing.
 * Two adapters present QLineEdit and QPlainTextEdit alike, as text with a selection, and pass on
 * their change signals. Each new transcript is compared with the last one, and the difference is
 * carried to the field through units, which pair a grapheme cluster's transcript offset with its
 * field offset. Edits by the user shift or drop units, so later corrections touch only dictated
 * text that is still intact. Previews may repeat; a commit or reset ends the run and leaves the
 * text in place.
 */
#include "shared/presentation/voice/speech_text_insertion.h"

#include "shared/utils/graphemes.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>

// --- the fields ---

LineEditSpeechField::LineEditSpeechField(QLineEdit *field) : field_(field)
{
    const auto changed = [this] { notifyListeners(); };
    connections_ << QObject::connect(field, &QLineEdit::textChanged, changed)
                 << QObject::connect(field, &QLineEdit::cursorPositionChanged, changed)
                 << QObject::connect(field, &QLineEdit::selectionChanged, changed);
}

LineEditSpeechField::~LineEditSpeechField()
{
    // The lambdas capture this and were connected without a context object, so a field that
    // outlives the adapter would call into freed memory if they stayed connected.
    for (const QMetaObject::Connection &c : std::as_const(connections_))
        QObject::disconnect(c);
}

SpeechFieldValue LineEditSpeechField::value() const
{
    SpeechFieldValue v;
    if (!field_)
        return v;
    v.text = field_->text();
    const int cursor = field_->cursorPosition();
    if (field_->hasSelectedText()) {
        const int start = field_->selectionStart();
        const int end = field_->selectionEnd();
        // The field gives only the ordered ends and the caret, so the base is whichever end the
        // caret is not at: a selection from 1 to 4 with the caret at 1 gives base 4, extent 1.
        v.selectionBase = cursor == start ? end : start;
        v.selectionExtent = cursor;
    } else {
        v.selectionBase = v.selectionExtent = cursor;
    }
    return v;
}

void LineEditSpeechField::setValue(const SpeechFieldValue &value)
{
    if (!field_)
        return;
    // Setting equal text is skipped because setText drops the undo history and moves the caret to
    // the end.
    if (field_->text() != value.text)
        field_->setText(value.text);
    // A value without a selection puts the caret at the end. A backward selection has a negative
    // length: base 4 and extent 1 select -3 from 4, which leaves the caret at 1.
    if (!value.hasSelection() || value.isCollapsed())
        field_->setCursorPosition(value.hasSelection() ? value.selectionExtent : int(value.text.size()));
    else
        field_->setSelection(value.selectionBase, value.selectionExtent - value.selectionBase);
}

PlainTextSpeechField::PlainTextSpeechField(QPlainTextEdit *field) : field_(field)
{
    const auto changed = [this] { notifyListeners(); };
    connections_ << QObject::connect(field, &QPlainTextEdit::textChanged, changed)
                 << QObject::connect(field, &QPlainTextEdit::cursorPositionChanged, changed)
                 << QObject::connect(field, &QPlainTextEdit::selectionChanged, changed);
}

PlainTextSpeechField::~PlainTextSpeechField()
{
    for (const QMetaObject::Connection &c : std::as_const(connections_))
        QObject::disconnect(c);
}

SpeechFieldValue PlainTextSpeechField::value() const
{
    SpeechFieldValue v;
    if (!field_)
        return v;
    v.text = field_->toPlainText();
    const QTextCursor cursor = field_->textCursor();
    v.selectionBase = cursor.anchor();
    v.selectionExtent = cursor.position();
    return v;
}

// Changes only the differing middle of the document, then sets the selection, with its ends
// clamped to the new text.
void PlainTextSpeechField::setValue(const SpeechFieldValue &value)
{
    if (!field_)
        return;
    QTextCursor cursor = field_->textCursor();
    if (field_->toPlainText() != value.text) {
        // One edit of the document, from the first to the last unit that differs.
        const QString old = field_->toPlainText();
        int start = 0;
        while (start < old.size() && start < value.text.size() && old.at(start) == value.text.at(start))
            ++start;
        int oldEnd = int(old.size()), newEnd = int(value.text.size());
        // The common end stops at start, so no unit counts in both ends: "abab" to "ab" shares the
        // first two, then removes 2 to 4.
        while (oldEnd > start && newEnd > start && old.at(oldEnd - 1) == value.text.at(newEnd - 1)) {
            --oldEnd;
            --newEnd;
        }
        // The edit block makes the removal and the insertion a single undo step.
        cursor.beginEditBlock();
        cursor.setPosition(start);
        cursor.setPosition(oldEnd, QTextCursor::KeepAnchor);
        cursor.insertText(value.text.mid(start, newEnd - start));
        cursor.endEditBlock();
    }
    const int length = int(value.text.size());
    const int base = value.hasSelection() ? std::clamp(value.selectionBase, 0, length) : length;
    const int extent = value.hasSelection() ? std::clamp(value.selectionExtent, 0, length) : length;
    cursor.setPosition(base);
    cursor.setPosition(extent, QTextCursor::KeepAnchor);
    field_->setTextCursor(cursor);
}

// --- the insertion ---

namespace {

struct Clusters {
    QStringList parts;
    QList<int> lengths;
};

Clusters clustersOf(const QString &text)
{
    Clusters c;
    c.lengths = graphemeLengths(text);
    int at = 0;
    for (int length : std::as_const(c.lengths)) {
        c.parts.append(text.mid(at, length));
        at += length;
    }
    return c;
}

// Ranges are half-open, so merely touching is no overlap. An empty range at 5 overlaps a unit from
// 3 to 6, but one at 3 or 6 does not.
bool overlaps(const SpeechTextInsertion::Unit &u, int start, int end)
{
    return u.fieldOffset < end && start < u.fieldOffset + u.length;
}

// The choice of an insertion point in applyPreview takes the first or last unit as the nearest in
// the transcript, which needs this order.
void sortByTranscript(QList<SpeechTextInsertion::Unit> &units)
{
    std::stable_sort(units.begin(), units.end(),
                     [](const auto &a, const auto &b) { return a.transcriptOffset < b.transcriptOffset; });
}

} // namespace

SpeechTextInsertion::SpeechTextInsertion(SpeechTextField &field, std::function<void(const QString &)> onChanged)
    : field_(field), onChanged_(std::move(onChanged)), base_(field.value().text)
{
}

SpeechTextInsertion::~SpeechTextInsertion() = default;

// Compares whole clusters, so an edit cannot split one, but returns offsets in UTF-16 units. "ab
// cd" to "ab xd" gives start 3, oldEnd 4, newEnd 4; equal texts give their size for all three.
SpeechTextInsertion::Edit SpeechTextInsertion::difference(const QString &oldText, const QString &newText)
{
    const Clusters before = clustersOf(oldText);
    const Clusters after = clustersOf(newText);
    Edit edit{0, int(oldText.size()), int(newText.size())};
    qsizetype n = 0;
    while (n < before.parts.size() && n < after.parts.size() && before.parts.at(n) == after.parts.at(n)) {
        edit.start += before.lengths.at(n);
        ++n;
    }
    // The common end, never reaching back into the common beginning.
    qsizetype i = before.parts.size() - 1;
    qsizetype j = after.parts.size() - 1;
    while (i >= n && j >= n && before.parts.at(i) == after.parts.at(j)) {
        edit.oldEnd -= before.lengths.at(i);
        edit.newEnd -= after.lengths.at(j);
        --i;
        --j;
    }
    return edit;
}

void SpeechTextInsertion::removeOverlapping(int start, int end)
{
    units_.removeIf([start, end](const Unit &u) { return overlaps(u, start, end); });
}

// Replaces start to end in the field and keeps units and selection in step. With transcriptStart,
// each cluster of the replacement becomes a new unit; without it, the text is not tracked.
void SpeechTextInsertion::replace(int start, int end, const QString &replacement, std::optional<int> transcriptStart)
{
    const SpeechFieldValue old = field_.value();
    const int length = int(replacement.size());
    const int delta = length + start - end;
    // Overlapping units go first, so those left lie wholly before or after the range and can be
    // shifted whole. Five characters over 4 to 7 move the later ones by 2.
    removeOverlapping(start, end);
    for (Unit &u : units_)
        if (u.fieldOffset >= end)
            u.fieldOffset += delta;

    SpeechFieldValue next;
    next.text = old.text.left(start) + replacement + old.text.mid(end);
    if (!old.hasSelection()) {
        next.selectionBase = next.selectionExtent = start + length;
    } else {
        // A position inside the replaced range lands after the replacement; one at start stays,
        // even for a plain insertion there.
        const auto map = [start, end, length, delta](int position) {
            if (position < end && position > start)
                return start + length;
            if (position <= start)
                return position;
            return position + delta;
        };
        next.selectionBase = map(old.selectionBase);
        next.selectionExtent = map(old.selectionExtent);
    }
    field_.setValue(next);

    if (transcriptStart) {
        int offset = 0;
        for (int cluster : graphemeLengths(replacement)) {
            units_.append(Unit{*transcriptStart + offset, start + offset, cluster});
            offset += cluster;
        }
        sortByTranscript(units_);
    }
}

// Brings the units up to date with what the user did since base_ was taken: clusters touched by
// the edit are dropped, and those behind it move along.
void SpeechTextInsertion::syncManualEdits()
{
    const SpeechFieldValue now = field_.value();
    if (now.text == base_)
        return;
    Edit edit = difference(base_, now.text);
    // Typing a letter beside the same letter is ambiguous; where the text after
    // the caret is unchanged, the edit is the one that ends at the caret.
    if (now.isCollapsed()) {
        // With "aa" and an "a" typed in front, the plain difference says 2 to 3. The caret c is 1,
        // so b is 0, both tails are "aa", and the edit becomes 0 to 1, which shifts both units
        // rather than neither.
        const int c = now.selectionExtent;
        const int b = c - int(now.text.size() - base_.size());
        if (b >= 0 && b <= base_.size() && QStringView(base_).mid(b) == QStringView(now.text).mid(c)) {
            edit.oldEnd = b;
            edit.newEnd = c;
            edit.start = std::min({edit.start, b, c});
        }
    }
    removeOverlapping(edit.start, edit.oldEnd);
    for (Unit &u : units_)
        if (u.fieldOffset >= edit.oldEnd)
            u.fieldOffset = edit.newEnd + u.fieldOffset - edit.oldEnd;
    base_ = now.text;
}

void SpeechTextInsertion::trackManualEdits()
{
    // While a preview is being applied, the field's notifications come from its own writes, which
    // must not count as manual edits.
    if (!applying_)
        syncManualEdits();
}

// Takes the whole transcript so far, not just the new words. An empty one is ignored and leaves
// earlier text standing.
void SpeechTextInsertion::preview(const QString &transcript)
{
    if (transcript.isEmpty())
        return;
    // Nothing listens before the first preview, so edits made until then are caught here.
    syncManualEdits();
    if (!tracking_) {
        listening_ = field_.listen([this] { trackManualEdits(); });
        tracking_ = true;
    }
    applying_ = true;
    try {
        applyPreview(transcript);
    } catch (...) {
        // Left set, the flag would make every later manual edit go unnoticed.
        applying_ = false;
        throw;
    }
    applying_ = false;
}

void SpeechTextInsertion::applyPreview(const QString &transcript)
{
    const QString old = transcript_;
    const Edit edit = difference(old, transcript);
    // An unchanged transcript writes nothing and does not call onChanged_.
    if (edit.start == old.size() && old.size() == transcript.size())
        return;
    const QString inserted = transcript.mid(edit.start, edit.newEnd - edit.start);

    if (edit.start == old.size()) {
        // The recogniser only added words: they go where the user's selection or caret is.
        const SpeechFieldValue now = field_.value();
        const int length = int(now.text.size());
        const int from = now.hasSelection() ? std::clamp(now.selectionStart(), 0, length) : length;
        const int to = now.hasSelection() ? std::clamp(now.selectionEnd(), 0, length) : length;
        replace(from, to, inserted, edit.start);
        // An insertion at a bare caret leaves that caret in front of the new text, so it is moved
        // behind it for the next words to follow on.
        SpeechFieldValue placed = field_.value();
        placed.selectionBase = placed.selectionExtent = from + int(inserted.size());
        placed.composingStart = placed.composingEnd = -1;
        field_.setValue(placed);
    } else {
        // The recogniser revised earlier words: units are split into those it replaced, those
        // after and those before. "see cat" to "see bat" replaces only the unit at 4.
        QList<Unit> changed, after, before;
        for (const Unit &u : std::as_const(units_)) {
            if (u.transcriptOffset >= edit.start && u.transcriptOffset < edit.oldEnd)
                changed.append(u);
            else if (u.transcriptOffset >= edit.oldEnd)
                after.append(u);
            else
                before.append(u);
        }
        // Words spoken after the caret moved can stand in the field in another order than in the
        // transcript, and the ranges below need field order.
        std::stable_sort(changed.begin(), changed.end(),
                         [](const Unit &a, const Unit &b) { return a.fieldOffset < b.fieldOffset; });
        // The correction goes where the first replaced cluster stood, else before the next
        // cluster, else behind the previous one. If no unit is left, nothing is inserted.
        std::optional<int> point;
        if (!changed.isEmpty())
            point = changed.first().fieldOffset;
        else if (!after.isEmpty())
            point = after.first().fieldOffset;
        else if (!before.isEmpty())
            point = before.last().fieldOffset + before.last().length;

        QList<std::pair<int, int>> ranges;
        for (const Unit &u : std::as_const(changed)) {
            if (!ranges.isEmpty() && ranges.last().second == u.fieldOffset)
                ranges.last().second = u.fieldOffset + u.length;
            else
                ranges.append({u.fieldOffset, u.fieldOffset + u.length});
        }
        // Going from last to first keeps the offsets of the ranges still to be removed, and point,
        // valid.
        for (auto it = ranges.crbegin(); it != ranges.crend(); ++it)
            replace(it->first, it->second, QString(), std::nullopt);
        // This must come before the insertion, whose units already carry offsets in the new
        // transcript and would otherwise be shifted twice.
        for (Unit &u : units_)
            if (u.transcriptOffset >= edit.oldEnd)
                u.transcriptOffset = edit.newEnd + u.transcriptOffset - edit.oldEnd;
        if (point && !inserted.isEmpty())
            replace(*point, *point, inserted, edit.start);
    }

    transcript_ = transcript;
    const QString text = field_.value().text;
    if (text != base_ && onChanged_)
        onChanged_(text);
    // The result becomes the new baseline, so the next sync sees only what the user changes from
    // here.
    base_ = text;
}

void SpeechTextInsertion::commit(const QString &transcript)
{
    preview(transcript);
    reset();
}

// Forgets the transcript and its units but leaves the field's text, so the next preview starts
// afresh at the caret or selection.
void SpeechTextInsertion::reset()
{
    if (tracking_)
        listening_.reset();
    tracking_ = false;
    transcript_.clear();
    units_.clear();
    base_ = field_.value().text;
}
