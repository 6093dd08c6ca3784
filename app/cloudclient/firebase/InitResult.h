#pragma once

namespace firebase {

// Whether a module could be set up for an App; a module fails when its App's back-end could not be opened.
enum InitResult { kInitResultSuccess = 0, kInitResultFailedMissingDependency };

} // namespace firebase
