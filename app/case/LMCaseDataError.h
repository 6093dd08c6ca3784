#pragma once

#include <QByteArray>
#include <QException>
#include <QString>

// A storage failure of a case data provider. Thrown inside provider tasks, it reaches the caller through
// the task's future: a continuation sees a failed future, and a thread waiting on it gets a copy thrown.
// The message is a fixed English prefix followed by the path or id concerned.
class LMCaseDataError : public QException
{
public:
    enum class Kind {
        // Missing, damaged, unreadable or unwritable data.
        Failure,
        // Whole data that this installation cannot read: enciphered with another key, written by a newer
        // version, or reached through a symbolic link, which the store never follows. It is kept exactly
        // as it is; nothing may treat it as missing or replace it.
        NotReadableHere,
    };

    explicit LMCaseDataError(const QString &message, Kind kind = Kind::Failure);
    ~LMCaseDataError() override;

    QString message() const { return m_message; }
    Kind kind() const { return m_kind; }

    // The message as UTF-8; an empty string for an empty message.
    const char *what() const noexcept override;
    void raise() const override;
    LMCaseDataError *clone() const override;

private:
    QString m_message;
    QByteArray m_utf8;
    Kind m_kind;
};
