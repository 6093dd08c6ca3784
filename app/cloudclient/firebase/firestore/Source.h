#pragma once

namespace firebase::firestore {

// Where a read looks. There is no offline cache: both read the back-end, with this client's pending
// writes laid over the result, and fail with kErrorUnavailable offline.
enum class Source { kDefault, kServer };

// Whether a listener also hears snapshots in which only the metadata (pending writes, from cache) changed.
enum class MetadataChanges { kExclude, kInclude };

} // namespace firebase::firestore
