#pragma once

class QIODevice;

namespace LibVellox {

// Whether libjpeg decodes the JPEG stream from the device's position on to its last scan without meeting
// the end of the data or a marker where compressed data should go on: a stream cut short and given an
// end-of-image marker passes a walk of its markers, but not this. Decodes at an eighth of the size (the
// compressed data is read whole all the same), one row at a time. Other warnings (extra bytes before a
// marker, which many cameras write) do not count against the stream.
bool jpegDecodesToItsEnd(QIODevice &device);

} // namespace LibVellox
