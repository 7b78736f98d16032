#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The three texts that mark the parts of a memo conflict: the common version,
// this device's and the account's.
struct PersonalMergeLabels {
    QString base;
    QString local;
    QString server;
};

// A longest common subsequence of two lists of lines by the linear-space,
// divide-and-conquer form of Myers' O(ND) algorithm, with fixed bounds so that
// every device aligns two memos alike: it gives up when the edits certainly
// exceed maxLowerBound lines, when a box needs more than maxD edits on a side,
// or after maxComparisons equal pairs followed along diagonals (trimming the
// ends of a box is free). Lines are compared by number: equal lines carry the
// same number.
class LineDiff {
public:
    static constexpr qint64 maxLowerBound = 1000;
    static constexpr int maxD = 500;
    static constexpr qint64 maxComparisons = 4'000'000;

    struct Result {
        // For every line of a, its matched line of b or -1; none when it gave up.
        std::optional<std::vector<qint32>> matches;
        // The counted comparisons.
        qint64 comparisons = 0;
    };

    // The numbers must lie in 0..distinct-1.
    static Result run(std::span<const qint32> a, std::span<const qint32> b, qint32 distinct);
};

// The line diff of two lists of texts.
std::optional<std::vector<qint32>> lineMatches(std::span<const std::string_view> a,
                                               std::span<const std::string_view> b);

// The line-based three-way merge of the memo: changes of one side are taken,
// lines both sides changed differently become a conflict block marked with the
// labels. The texts split at every "\n".
class PersonalNoteTextMerge {
public:
    explicit PersonalNoteTextMerge(PersonalMergeLabels labels);

    QString merge(const std::optional<QString> &base, const QString &local, const QString &remote) const;
    // The same on UTF-8 text; base nullptr: none.
    std::string mergeUtf8(const std::string_view *base, std::string_view local, std::string_view remote) const;

    const PersonalMergeLabels &labels() const { return labels_; }

private:
    PersonalMergeLabels labels_;
    std::string base_, local_, server_;
};
