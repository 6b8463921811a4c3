#include "base/directory_watch.h"

#include "base/descriptor.h"
#include "base/system_error.h"

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

#include <utility>

namespace base {

namespace {

struct Translation {
  Change change;
  std::uint32_t mask;
};

// Each change and the inotify events that carry it.
constexpr Translation kTranslations[] = {
    {Change::Created, IN_CREATE},         {Change::Deleted, IN_DELETE},
    {Change::MovedIn, IN_MOVED_TO},       {Change::MovedOut, IN_MOVED_FROM},
    {Change::Modified, IN_MODIFY},        {Change::Closed, IN_CLOSE_WRITE},
    {Change::Attributes, IN_ATTRIB},      {Change::SelfDeleted, IN_DELETE_SELF},
    {Change::SelfMoved, IN_MOVE_SELF},    {Change::Ended, IN_IGNORED},
    {Change::Overflow, IN_Q_OVERFLOW},
};

std::uint32_t maskOf(Change changes) {
  std::uint32_t mask = 0;
  for (const Translation& t : kTranslations) {
    if (any(changes, t.change)) mask |= t.mask;
  }
  return mask;
}

Change changesOf(std::uint32_t mask) {
  Change changes = Change::Nothing;
  for (const Translation& t : kTranslations) {
    if ((mask & t.mask) != 0) changes = changes | t.change;
  }
  return changes;
}

// Room for many events at once; an event with the longest name fits in it.
constexpr std::size_t kBufferBytes = 8192;

}  // namespace

struct DirectoryWatch::Backend {
  Descriptor inotify;
};

DirectoryWatch::DirectoryWatch() : backend_(std::make_unique<Backend>()) {
  backend_->inotify = Descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!backend_->inotify.valid()) throwSystemError("inotify_init1");
}

DirectoryWatch::~DirectoryWatch() = default;
DirectoryWatch::DirectoryWatch(DirectoryWatch&&) noexcept = default;
DirectoryWatch& DirectoryWatch::operator=(DirectoryWatch&&) noexcept = default;

int DirectoryWatch::descriptor() const { return backend_->inotify.get(); }

int DirectoryWatch::add(const std::string& path, Change changes, WatchTarget target) {
  std::uint32_t mask = maskOf(changes);
  if (target == WatchTarget::DirectoryOnly) mask |= IN_ONLYDIR;
  const int watch = ::inotify_add_watch(backend_->inotify.get(), path.c_str(), mask);
  if (watch < 0) throwSystemError("inotify_add_watch");
  return watch;
}

int DirectoryWatch::add(int openDirectory, Change changes) {
  // inotify takes a path; the descriptor's entry in /proc leads to the open directory itself, not
  // to whatever now stands at the path it was opened under.
  return add("/proc/self/fd/" + std::to_string(openDirectory), changes);
}

void DirectoryWatch::remove(int watch) {
  // EINVAL: the watch already ended with its object.
  if (::inotify_rm_watch(backend_->inotify.get(), watch) != 0 && errno != EINVAL) throwSystemError("inotify_rm_watch");
}

std::vector<WatchEvent> DirectoryWatch::read() {
  std::vector<WatchEvent> events;
  alignas(inotify_event) char buffer[kBufferBytes];
  for (;;) {
    const ssize_t count = ::read(backend_->inotify.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count == 0 || (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) return events;
    if (count < 0) throwSystemError("read");
    for (const char* at = buffer; at < buffer + count;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      WatchEvent& out = events.emplace_back();
      out.watch = event->wd;
      out.changes = changesOf(event->mask);
      // The name is padded with NULs up to its length.
      if (event->len > 0) out.name = event->name;
    }
  }
}

bool DirectoryWatch::drain() const {
  bool pending = false;
  char buffer[kBufferBytes];
  for (;;) {
    const ssize_t count = ::read(backend_->inotify.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    // Nothing more (EAGAIN), or a fault that a later read will report.
    if (count <= 0) return pending;
    pending = true;
  }
}

}  // namespace base
