#pragma once

#include <memory>
#include <vector>

// A read-only list with identity. Copies share one instance; every list built
// from a vector is a new instance, even when its content equals another's.
// Owners compare instances (isSameList) to tell whether a change replaced the list.
template <typename T>
class SharedList {
public:
    SharedList() : d_(std::make_shared<const std::vector<T>>()) {}
    explicit SharedList(std::vector<T> items) : d_(std::make_shared<const std::vector<T>>(std::move(items))) {}

    const std::vector<T> &items() const { return *d_; }
    auto begin() const { return d_->begin(); }
    auto end() const { return d_->end(); }
    std::size_t size() const { return d_->size(); }
    bool empty() const { return d_->empty(); }
    const T &operator[](std::size_t i) const { return (*d_)[i]; }
    const T &front() const { return d_->front(); }
    // A mutable copy to build a new list from.
    std::vector<T> toVector() const { return *d_; }

    bool isSameList(const SharedList &other) const { return d_ == other.d_; }
    // The same list, or another holding the very same records in the same order
    // (a document stored again without a change to them); T has isSameRecord.
    bool holdsSameRecords(const SharedList &other) const
    {
        if (isSameList(other))
            return true;
        if (size() != other.size())
            return false;
        for (std::size_t i = 0; i < size(); ++i)
            if (!(*d_)[i].isSameRecord(other[i]))
                return false;
        return true;
    }

private:
    std::shared_ptr<const std::vector<T>> d_;
};

template <typename T>
bool sameList(const SharedList<T> &a, const SharedList<T> &b)
{
    return a.isSameList(b);
}
