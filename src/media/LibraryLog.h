#pragma once
// Where the media libraries' own messages go ("[h264 @ 0x...] reference
// picture missing during reorder" and the like). They describe damage the
// decoders already work around, and a user cannot act on them, so they are
// dropped unless asked for: `stampel-cli --verbose`, or the environment
// variable STAMPEL_MEDIA_LOG=1 for either program (the tool's own task
// children inherit it). Shown ones go to standard error, one line each,
// prefixed "media: ".
namespace media {

// Installs our handler for the libraries' messages, shown when `verbose`
// or STAMPEL_MEDIA_LOG is set to a value other than 0. Call once at start-up,
// before any thread uses the libraries; any thread may log afterwards.
void routeLibraryLog(bool verbose = false);

// True when the libraries' messages are shown.
bool libraryLogShown();

} // namespace media
