// The session screen bound to the controller's peer session: its input,
// quality and statistics go to the session, the partner's picture and the
// host's statistics come back to it.
#pragma once

#include <functional>

class QString;

namespace corvane {

namespace rtc {
class MediaStream;
}

class RtcSession;
class SessionPage;

namespace controller_screen {

// A new session screen for the session; `end` closes the screen and the
// session, `quickSend` offers a file, `openFileManager` shows the file manager.
SessionPage* make(RtcSession& session, std::function<void()> end, std::function<void()> quickSend,
                  std::function<void()> openFileManager = {});

// The frames of the stream's first video track go to the page from now on.
void showStream(SessionPage& page, rtc::MediaStream* stream);

}  // namespace controller_screen
}  // namespace corvane
