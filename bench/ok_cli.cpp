// The most trivial CLI: one healthy answer and nothing else, so that a benchmark measures the runner.
#include <unistd.h>

int main() {
  static const char answer[] = "{\"ok\":true}";
  return write(1, answer, sizeof answer - 1) == sizeof answer - 1 ? 0 : 1;
}
