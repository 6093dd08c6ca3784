/*
 * Implements an exception that Qt can carry between threads. The UTF-8 bytes are kept as a member
 * so that the pointer from what() stays valid as long as the exception object.
 */
#include "case/LMCaseDataError.h"

LMCaseDataError::LMCaseDataError(const QString &message, Kind kind)
    : m_message(message)
    , m_utf8(message.toUtf8())
    , m_kind(kind)
{
}

LMCaseDataError::~LMCaseDataError() = default;

const char *LMCaseDataError::what() const noexcept
{
    return m_utf8.constData();
}

void LMCaseDataError::raise() const
{
    // Throws a copy with this class's own type, so handlers for LMCaseDataError still match.
    throw *this;
}

LMCaseDataError *LMCaseDataError::clone() const
{
    return new LMCaseDataError(*this);
}
