/*
 * Merges two versions of a text line by line, with or without a common base, on top of a bounded
 * diff. Trivial cases are settled first; otherwise the texts are split into lines, equal lines get
 * equal numbers, and the base is aligned with each side. A walk over both alignments copies lines
 * matched in all three and decides each stretch between them: one side's lines or a conflict
 * block. If a diff gives up, the two whole texts become one conflict.
 */
#include "shared/services/account/personal_note_text_merge.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdlib>
#include <unordered_map>

namespace {

// The two diagonal arrays hold k = -501..501 at k + 501.
constexpr int kDiagonalOffset = 501;
// Diagonals reach maxD = 500 to either side, plus a neighbour k ± 1, hence 2 * 501 + 1 entries;
// raising LineDiff::maxD means raising both constants.
constexpr int kDiagonals = 1003;

struct DiffBox {
    qint32 left, top, right, bottom;
};

class BoundedLineDiff {
public:
    BoundedLineDiff(std::span<const qint32> a, std::span<const qint32> b) : a_(a), b_(b), matches_(a.size(), -1) {}

    LineDiff::Result run(qint32 distinct)
    {
        DiffBox first{0, 0, qint32(a_.size()), qint32(b_.size())};
        trim(first);
        // Each edit changes the count of one line by one, so this sum is a floor for the number of
        // edits and drops hopeless pairs before any search.
        if (lowerBound(first, distinct) > LineDiff::maxLowerBound)
            return {};
        std::vector<DiffBox> stack{first};
        while (!stack.empty()) {
            const DiffBox box = stack.back();
            stack.pop_back();
            // Nothing can match here; the remaining lines of a already hold -1.
            if (box.left == box.right || box.top == box.bottom)
                continue;
            DiffBox snake{};
            if (!middleSnake(box, snake))
                return {std::nullopt, comparisons_};
            // The snake covers one edit step besides its equal lines, so both remaining boxes are
            // smaller and the loop ends. They are trimmed before the push because middleSnake
            // relies on it.
            DiffBox after{snake.right, snake.bottom, box.right, box.bottom};
            trim(after);
            DiffBox before{box.left, box.top, snake.left, snake.top};
            trim(before);
            stack.push_back(after);
            stack.push_back(before);
        }
        return {std::move(matches_), comparisons_};
    }

private:
    qint32 &forward(int k) { return forward_[size_t(k + kDiagonalOffset)]; }
    qint32 &backward(int c) { return backward_[size_t(c + kDiagonalOffset)]; }

    // Matches equal lines at both ends. Afterwards the box is empty on one side, or its first
    // lines differ and so do its last.
    void trim(DiffBox &box)
    {
        while (box.left < box.right && box.top < box.bottom && a_[size_t(box.left)] == b_[size_t(box.top)])
            matches_[size_t(box.left++)] = box.top++;
        while (box.left < box.right && box.top < box.bottom && a_[size_t(box.right - 1)] == b_[size_t(box.bottom - 1)])
            matches_[size_t(--box.right)] = --box.bottom;
    }

    qint64 lowerBound(const DiffBox &box, qint32 distinct) const
    {
        // Lines of a count up and lines of b down, leaving the surplus: {0, 1} against {2} gives
        // 1, 1 and -1, a sum of 3.
        std::vector<qint32> counts(size_t(distinct), 0);
        for (qint32 x = box.left; x < box.right; ++x)
            ++counts[size_t(a_[size_t(x)])];
        for (qint32 y = box.top; y < box.bottom; ++y)
            --counts[size_t(b_[size_t(y)])];
        qint64 sum = 0;
        for (const qint32 c : counts)
            sum += std::abs(c);
        return sum;
    }

    // Counts the equal pairs of a diagonal just followed; false once the
    // comparisons are used up (the count then stops just past the bound).
    bool count(qint32 pairs)
    {
        comparisons_ += pairs;
        if (comparisons_ <= LineDiff::maxComparisons)
            return true;
        comparisons_ = LineDiff::maxComparisons + 1;
        return false;
    }

    // Equal lines from a[x] and b[y] on, at most n; four at a time while they last.
    static qint32 runForward(const qint32 *a, const qint32 *b, qint32 n)
    {
        qint32 i = 0;
        while (i + 4 <= n && std::memcmp(a + i, b + i, 4 * sizeof(qint32)) == 0)
            i += 4;
        while (i < n && a[i] == b[i])
            ++i;
        return i;
    }
    // Equal lines before a[x] and b[y], at most n.
    static qint32 runBackward(const qint32 *aEnd, const qint32 *bEnd, qint32 n)
    {
        qint32 i = 0;
        while (i + 4 <= n && std::memcmp(aEnd - i - 4, bEnd - i - 4, 4 * sizeof(qint32)) == 0)
            i += 4;
        while (i < n && aEnd[-i - 1] == bEnd[-i - 1])
            ++i;
        return i;
    }

    void matchDiagonal(qint32 x, qint32 y, qint32 length)
    {
        for (qint32 i = 0; i < length; ++i)
            matches_[size_t(x + i)] = y + i;
    }

    // The snake as a box from its origin to its end; false when there is none
    // within the bounds (or the comparisons ran out).
    bool middleSnake(const DiffBox &box, DiffBox &snake)
    {
        const qint32 left = box.left, top = box.top, right = box.right, bottom = box.bottom;
        // Forward diagonals are k = (x - left) - (y - top); backward ones are c = k - delta, so c
        // = 0 runs through the bottom right corner. forward(k) stores the largest x reached,
        // backward(c) the smallest y.
        const qint32 delta = (right - left) - (bottom - top);
        const bool odd = delta % 2 != 0;
        // Seeds that start the paths at two opposite corners. Other entries may be left from an
        // earlier box, but each one read below was first written for this box, in step d - 1 or in
        // the forward half of step d. In a trimmed box the paths cannot meet at d = 0, where the
        // origin would lie outside the box.
        forward(1) = left;
        backward(1) = bottom;
        for (int d = 0; d <= LineDiff::maxD; ++d) {
            for (int k = d; k >= -d; k -= 2) {
                qint32 x, originX, originY;
                bool down;
                // Extends the neighbour that got further: from k + 1 by a step down (a line of b),
                // which keeps x, or from k - 1 by a step right (a line of a). A tie goes right;
                // another choice could select a different, equally short alignment.
                if (k == -d || (k != d && forward(k - 1) < forward(k + 1))) {
                    x = forward(k + 1);
                    down = true;
                } else {
                    x = forward(k - 1) + 1;
                    down = false;
                }
                qint32 y = top + (x - left) - k;
                originX = down ? x : x - 1;
                originY = down ? y - 1 : y;
                const qint32 startX = x, startY = y;
                // Zero or negative once a path has reached or passed the box's edge; no line is
                // read then.
                const qint32 room = std::min(right - x, bottom - y);
                if (room > 0) {
                    const qint32 run = runForward(a_.data() + x, b_.data() + y, room);
                    if (!count(run))
                        return false;
                    x += run;
                    y += run;
                }
                forward(k) = x;
                const int c = k - delta;
                // With an odd delta the paths meet in this half, after 2d - 1 edits. The backward
                // paths have only done step d - 1, so c must lie strictly between -d and d. Both
                // values are a y on the same diagonal, so they compare directly.
                if (odd && c > -d && c < d && y >= backward(c)) {
                    matchDiagonal(startX, startY, x - startX);
                    snake = {originX, originY, x, y};
                    return true;
                }
            }
            for (int c = d; c >= -d; c -= 2) {
                const int k = c + delta;
                qint32 y, originX, originY;
                bool stepLeft;
                // Mirrors the forward choice: the smaller y is the further one, a step left keeps
                // y and a step up lowers it.
                if (c == -d || (c != d && backward(c + 1) < backward(c - 1))) {
                    y = backward(c + 1);
                    stepLeft = true;
                } else {
                    y = backward(c - 1) - 1;
                    stepLeft = false;
                }
                qint32 x = left + (y - top) + k;
                originX = stepLeft ? x + 1 : x;
                originY = stepLeft ? y : y + 1;
                const qint32 endX = x;
                const qint32 room = std::min(x - left, y - top);
                if (room > 0) {
                    const qint32 run = runBackward(a_.data() + x, b_.data() + y, room);
                    if (!count(run))
                        return false;
                    x -= run;
                    y -= run;
                }
                backward(c) = y;
                // With an even delta the paths meet here, after 2d edits. For a = {0, 1, 2} and b
                // = {1}, delta is 2. At d = 1 forward(1) is 2, and the backward path on c = -1, k
                // = 1 runs from (2, 1) to (1, 0). As 1 <= 2, a[1] is matched to b[0], and the
                // snake {1, 0, 3, 1} leaves only boxes with an empty side.
                if (!odd && k >= -d && k <= d && x <= forward(k)) {
                    matchDiagonal(x, y, endX - x);
                    snake = {x, y, originX, originY};
                    return true;
                }
            }
        }
        // One box beyond maxD makes the whole diff give up, not just that box.
        return false;
    }

    std::span<const qint32> a_, b_;
    std::vector<qint32> matches_;
    std::array<qint32, kDiagonals> forward_{};
    std::array<qint32, kDiagonals> backward_{};
    qint64 comparisons_ = 0;
};

// Lines by number: one number per distinct text of every list interned.
class LineNumbers {
public:
    std::vector<qint32> intern(std::span<const std::string_view> lines)
    {
        std::vector<qint32> out;
        out.reserve(lines.size());
        // A new line gets the current size as its number, a known one keeps its own: "x", "y", "x"
        // gives 0, 1, 0. Lists to be compared must go through the same object.
        for (const std::string_view line : lines)
            out.push_back(ids_.try_emplace(line, qint32(ids_.size())).first->second);
        return out;
    }
    qint32 distinct() const { return qint32(ids_.size()); }

private:
    // The keys are views, so the interned texts must outlive this object.
    std::unordered_map<std::string_view, qint32> ids_;
};

// Yields at least one line, and a final "\n" adds an empty last one: "a\n" gives {"a", ""}.
// Joining the lines with "\n" restores the text exactly.
std::vector<std::string_view> splitNoteLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The merged lines as text: each line appended with "\n" between them.
class NoteLines {
public:
    void add(std::string_view line)
    {
        // A flag is needed because out_ is still empty after an empty first line, whose "\n" would
        // be lost.
        if (any_)
            out_ += '\n';
        out_ += line;
        any_ = true;
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
    bool any_ = false;
};

} // namespace

LineDiff::Result LineDiff::run(std::span<const qint32> a, std::span<const qint32> b, qint32 distinct)
{
    BoundedLineDiff diff(a, b);
    return diff.run(distinct);
}

std::optional<std::vector<qint32>> lineMatches(std::span<const std::string_view> a,
                                               std::span<const std::string_view> b)
{
    LineNumbers numbers;
    const std::vector<qint32> na = numbers.intern(a);
    const std::vector<qint32> nb = numbers.intern(b);
    return LineDiff::run(na, nb, numbers.distinct()).matches;
}

// The label texts are made from labels_, since labels has been moved from; labels_ must therefore
// stay declared before them.
PersonalNoteTextMerge::PersonalNoteTextMerge(PersonalMergeLabels labels)
    : labels_(std::move(labels)), base_(labels_.base.toStdString()), local_(labels_.local.toStdString()),
      server_(labels_.server.toStdString())
{
}

QString PersonalNoteTextMerge::merge(const std::optional<QString> &base, const QString &local,
                                     const QString &remote) const
{
    const std::string l = local.toStdString();
    const std::string r = remote.toStdString();
    std::string b;
    std::string_view bv;
    if (base) {
        // bv views b, so b has to live until the merge returns. An empty base is still a base,
        // unlike none.
        b = base->toStdString();
        bv = b;
    }
    return QString::fromStdString(mergeUtf8(base ? &bv : nullptr, l, r));
}

std::string PersonalNoteTextMerge::mergeUtf8(const std::string_view *base, std::string_view local,
                                             std::string_view remote) const
{
    if (base && local == *base)
        return std::string(remote);
    if (local == remote || (base && remote == *base))
        return std::string(local);

    const auto wholeConflict = [&] {
        std::string out = "<<<<<<< " + server_ + '\n';
        out += remote;
        out += "\n=======\n";
        out += local;
        out += "\n>>>>>>> " + local_;
        return out;
    };

    const std::vector<std::string_view> localLines = splitNoteLines(local);
    const std::vector<std::string_view> remoteLines = splitNoteLines(remote);
    LineNumbers numbers;
    const std::vector<qint32> ln = numbers.intern(localLines);
    const std::vector<qint32> rn = numbers.intern(remoteLines);
    std::vector<std::string_view> baseLines;
    std::vector<qint32> bn;
    if (base) {
        baseLines = splitNoteLines(*base);
        bn = numbers.intern(baseLines);
    } else {
        // Without a base, the lines common to both sides stand in for it: "a\nb" and "a\nc" give
        // the base "a", so only b and c conflict.
        const std::optional<std::vector<qint32>> aligned = LineDiff::run(ln, rn, numbers.distinct()).matches;
        if (!aligned)
            return wholeConflict();
        for (size_t i = 0; i < aligned->size(); ++i)
            if ((*aligned)[i] >= 0) {
                baseLines.push_back(localLines[i]);
                bn.push_back(ln[i]);
            }
    }
    const std::optional<std::vector<qint32>> toRemote = LineDiff::run(bn, rn, numbers.distinct()).matches;
    const std::optional<std::vector<qint32>> toLocal = LineDiff::run(bn, ln, numbers.distinct()).matches;
    if (!toRemote || !toLocal)
        return wholeConflict();
    const std::vector<qint32> &a = *toRemote;
    const std::vector<qint32> &b = *toLocal;

    const auto sameLines = [](const std::vector<qint32> &x, size_t xFrom, size_t xTo, const std::vector<qint32> &y,
                              size_t yFrom, size_t yTo) {
        if (xTo - xFrom != yTo - yFrom)
            return false;
        for (size_t i = 0; i < xTo - xFrom; ++i)
            if (x[xFrom + i] != y[yFrom + i])
                return false;
        return true;
    };

    NoteLines out;
    const auto addLines = [&out](const std::vector<std::string_view> &lines, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            out.add(lines[i]);
    };
    const size_t baseEnd = bn.size(), remoteEnd = rn.size(), localEnd = ln.size();
    // k, j and i are the next lines of base, remote and local. Take base a b c, local a x c,
    // remote a b c d: a is copied, b is unmatched in local and remote kept it, so x is taken, c is
    // copied, and d, added by remote alone, is taken.
    size_t k = 0, j = 0, i = 0;
    while (k < baseEnd || j < remoteEnd || i < localEnd) {
        if (k < baseEnd && a[k] == qint32(j) && b[k] == qint32(i)) {
            out.add(baseLines[k]);
            ++k;
            ++j;
            ++i;
            continue;
        }
        // Finds the next base line matched on both sides, or the end; the stretch before it is
        // decided as a whole. It may hold no base lines, as with an insertion.
        size_t p = k;
        while (p < baseEnd && (a[p] < 0 || b[p] < 0))
            ++p;
        const size_t remoteTo = p < baseEnd ? size_t(a[p]) : remoteEnd;
        const size_t localTo = p < baseEnd ? size_t(b[p]) : localEnd;
        // Remote's lines serve both when the sides agree and when local left the base as it was;
        // two empty ranges count as equal.
        if (sameLines(rn, j, remoteTo, ln, i, localTo) || sameLines(ln, i, localTo, bn, k, p)) {
            addLines(remoteLines, j, remoteTo);
        } else if (sameLines(rn, j, remoteTo, bn, k, p)) {
            addLines(localLines, i, localTo);
        } else {
            out.add("<<<<<<< " + server_);
            addLines(remoteLines, j, remoteTo);
            if (p > k) {
                out.add("||||||| " + base_);
                addLines(baseLines, k, p);
            }
            out.add("=======");
            addLines(localLines, i, localTo);
            out.add(">>>>>>> " + local_);
        }
        // Line p itself is not consumed; the next pass copies it as a line matched in all three.
        k = p;
        j = remoteTo;
        i = localTo;
    }
    return out.take();
}
