#pragma once

namespace firebase::storage {

// Error codes of file store futures.
enum Error {
    kErrorNone = 0,
    kErrorUnknown = 1, // also: the local file cannot be read or written
    kErrorObjectNotFound = 2,
    kErrorInvalidPath = 3, // a segment empty, "." or "..", or holding "\", NUL or a control character; too long
    kErrorQuotaExceeded = 5, // larger than the store takes
    kErrorUnauthorized = 7, // the access rules refuse it
    kErrorRetryLimitExceeded = 8, // the back-end could not be reached within the retry time
    kErrorCancelled = 11,
};

} // namespace firebase::storage
