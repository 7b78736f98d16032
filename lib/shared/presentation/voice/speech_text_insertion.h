#pragma once

#include "shared/utils/observable.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;

// What dictation sees of a text field: its text, its selection (base and
// extent; -1 when there is none) and its composing range (-1 when nothing is
// being composed). Offsets count UTF-16 units.
struct SpeechFieldValue {
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;
    int composingStart = -1;
    int composingEnd = -1;

    bool hasSelection() const { return selectionBase >= 0 && selectionExtent >= 0; }
    bool isCollapsed() const { return hasSelection() && selectionBase == selectionExtent; }
    int selectionStart() const { return qMin(selectionBase, selectionExtent); }
    int selectionEnd() const { return qMax(selectionBase, selectionExtent); }
    bool operator==(const SpeechFieldValue &) const = default;
};

// A text field as dictation writes into it: read and set its value; its
// listeners hear every change of its text or selection, its own included.
class SpeechTextField : public Observable {
public:
    virtual SpeechFieldValue value() const = 0;
    virtual void setValue(const SpeechFieldValue &value) = 0;
};

// A line field (the kit's TextField is one). An input method's preedit is not
// part of a QLineEdit's text, so the composing range is always empty.
class LineEditSpeechField final : public SpeechTextField {
public:
    explicit LineEditSpeechField(QLineEdit *field);
    ~LineEditSpeechField() override;

    SpeechFieldValue value() const override;
    void setValue(const SpeechFieldValue &value) override;

private:
    QPointer<QLineEdit> field_;
    QList<QMetaObject::Connection> connections_;
};

// A multi-line field. The change is one edit of the document, so the user can
// undo it; as in a line field, a preedit is not part of the text.
class PlainTextSpeechField final : public SpeechTextField {
public:
    explicit PlainTextSpeechField(QPlainTextEdit *field);
    ~PlainTextSpeechField() override;

    SpeechFieldValue value() const override;
    void setValue(const SpeechFieldValue &value) override;

private:
    QPointer<QPlainTextEdit> field_;
    QList<QMetaObject::Connection> connections_;
};

// Live dictation into a text field the user may go on typing in. Each partial
// result is the whole transcript of the utterance so far, and a later one may
// rewrite words of an earlier one. The insertion remembers, for every
// user-perceived character that came from speech, where it came from in the
// transcript and where it sits in the field now, so a revision replaces just
// the spoken characters it concerns, wherever the user's edits moved them, and
// never what the user typed.
class SpeechTextInsertion {
public:
    // One spoken character: its offset in the transcript and in the field, and
    // its length (a grapheme cluster, so it may be more than one unit).
    struct Unit {
        int transcriptOffset = 0;
        int fieldOffset = 0;
        int length = 0;
        bool operator==(const Unit &) const = default;
    };
    // [start, oldEnd) of the old text became [start, newEnd) of the new one.
    struct Edit {
        int start = 0;
        int oldEnd = 0;
        int newEnd = 0;
        bool operator==(const Edit &) const = default;
    };

    // `onChanged` hears the field's whole text after speech changed it. The
    // field must outlive the insertion.
    SpeechTextInsertion(SpeechTextField &field, std::function<void(const QString &)> onChanged);
    ~SpeechTextInsertion();
    SpeechTextInsertion(const SpeechTextInsertion &) = delete;
    SpeechTextInsertion &operator=(const SpeechTextInsertion &) = delete;

    // Shows a partial result; an empty one is ignored.
    void preview(const QString &transcript);
    // The final result, then the end of the utterance.
    void commit(const QString &transcript);
    // Ends the utterance: stops following the field, forgets the transcript
    // and the spoken characters, takes the field's text as it is.
    void reset();

    const QString &transcript() const { return transcript_; }
    const QString &baseText() const { return base_; }
    const QList<Unit> &units() const { return units_; }
    bool isTracking() const { return tracking_; }

    // The change from `oldText` to `newText`, by grapheme clusters: the common
    // beginning, then the common end among the clusters after it.
    static Edit difference(const QString &oldText, const QString &newText);

private:
    void applyPreview(const QString &transcript);
    void replace(int start, int end, const QString &replacement, std::optional<int> transcriptStart);
    void syncManualEdits();
    void trackManualEdits();
    void removeOverlapping(int start, int end);

    SpeechTextField &field_;
    std::function<void(const QString &)> onChanged_;
    QString transcript_;
    QString base_;
    QList<Unit> units_;
    bool tracking_ = false;
    bool applying_ = false;
    Subscription listening_;
};
