#include "console/host.h"

namespace vurek {

namespace {

// Until a program runs, the console stands on a host that does nothing.
class NoHost final : public Host {
 public:
  void atCheckpoint() override {}
  void awaitKey() override {}
  std::uint32_t timerTicksSinceMidnight() override { return 0; }
};

NoHost noHost;
Host* currentHost = &noHost;
bool replacementAnnounced = false;

}  // namespace

Host& host() {
  return *currentHost;
}
void setHost(Host* newHost) {
  currentHost = newHost ? newHost : &noHost;
}

void announceReplacement() {
  replacementAnnounced = true;
  host().refreshFiles(true);
}

void replacementDone() {
  if (!replacementAnnounced) return;
  replacementAnnounced = false;
  host().replacementOver();
}

}  // namespace vurek
