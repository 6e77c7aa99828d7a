#pragma once
// The ALSA library, which SDL loads for sound, prints lines of its own on standard error when
// there is no sound device; the window says so in one plain line instead.

namespace vurek {

// Gives the ALSA library an error handler that prints nothing. Called before SDL starts its sound,
// which then loads the same library and so keeps the handler. Without the library, nothing.
void silenceAlsaMessages();

}  // namespace vurek
