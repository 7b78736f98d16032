#include "shared/services/account/memo_store.h"

MemoStore &MemoStore::instance()
{
    static MemoStore store;
    return store;
}

Task<> MemoStore::initialize(std::optional<QString> defaultText)
{
    if (defaultText)
        defaultText_ = *defaultText;
    // Nothing is read yet: the memo pad keeps its text in memory until it gets a store.
    initialized_ = true;
    co_return;
}
