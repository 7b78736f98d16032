#pragma once

#include <QString>
#include <exception>
#include <string>

// The error kinds that models and services raise. Each carries a fixed English
// message or a dotted localisation key (for example "calendar.last"); screens
// look keys up, so the text is shown as is when no table holds it.
class MirvoError : public std::exception {
public:
    explicit MirvoError(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString &message() const noexcept { return message_; }
    const char *what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// Malformed input: text that does not parse, a value outside its grammar.
class FormatError : public MirvoError {
public:
    using MirvoError::MirvoError;
};

// The stored data or the object is not in a state that allows the operation.
class StateError : public MirvoError {
public:
    using MirvoError::MirvoError;
};

// Three kinds of state failure a person is told about in words of their own
// (one text each in the language tables); the message is for the log.
// The data identity (guest or account) changed while the operation waited.
class AccountChangedError : public StateError {
public:
    using StateError::StateError;
};

// The stored event is no longer the one the operation started from.
class EventChangedError : public StateError {
public:
    using StateError::StateError;
};

// What the operation needs is not part of this build or machine.
class UnavailableError : public StateError {
public:
    using StateError::StateError;
};

// A value of the wrong kind where a typed value was required.
class TypeError : public MirvoError {
public:
    using MirvoError::MirvoError;
};

// The caller broke an operation's contract (a programming error, never shown to users).
class ArgumentError : public MirvoError {
public:
    using MirvoError::MirvoError;
};

// What a failure says, as it is logged: a MirvoError's message, another
// exception's what(); `otherwise` for anything else thrown, and for no failure
// at all. What a person is told is failureMessage's (failure_messages.h).
QString describeError(std::exception_ptr failure, const QString &otherwise = {});
QString describeError(const std::exception &failure);
