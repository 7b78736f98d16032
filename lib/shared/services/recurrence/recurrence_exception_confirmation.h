#pragma once

#include "shared/utils/errors.h"

#include <QStringList>

// Raised, before anything is written, when an edit would drop exceptions of later
// occurrences that the new series cannot carry. The caller asks the user and, when
// the user agrees, repeats the operation with the dropping confirmed.
class RecurrenceExceptionConfirmation : public MirvoError {
public:
    explicit RecurrenceExceptionConfirmation(QStringList ids)
        : MirvoError(QStringLiteral("Confirm dropping exceptions")), exceptionIds(std::move(ids))
    {
    }

    // The ids of the exceptions that would be dropped.
    QStringList exceptionIds;
};
