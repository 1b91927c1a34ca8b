// A pseudo-terminal for console tests: the console runs on the slave side,
// the test types on the master side and a thread collects what is written.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

class PseudoTerminal {
 public:
  PseudoTerminal(unsigned short Columns, unsigned short Rows) {
    struct winsize Size = {};
    Size.ws_col = Columns;
    Size.ws_row = Rows;
    if (openpty(&Master, &Slave, nullptr, nullptr, &Size) != 0) {
      Master = Slave = -1;
      return;
    }
    Reader = std::thread([this] { Drain(); });
  }
  ~PseudoTerminal() {
    Stop = true;
    if (Reader.joinable()) Reader.join();
    if (Master >= 0) close(Master);
    if (Slave >= 0) close(Slave);
  }
  bool Ok() const { return Master >= 0; }
  int SlaveFd() const { return Slave; }

  void Type(const std::string &Bytes) {
    size_t Done = 0;
    while (Done < Bytes.size()) {
      ssize_t N = write(Master, Bytes.data() + Done, Bytes.size() - Done);
      if (N <= 0) break;
      Done += static_cast<size_t>(N);
    }
  }
  std::string Output() {
    std::lock_guard<std::mutex> Lock(Mutex);
    return Collected;
  }

 private:
  void Drain() {
    char Buffer[4096];
    while (!Stop) {
      struct pollfd Poll = {Master, POLLIN, 0};
      if (poll(&Poll, 1, 20) <= 0) continue;
      ssize_t N = read(Master, Buffer, sizeof(Buffer));
      if (N <= 0) continue;
      std::lock_guard<std::mutex> Lock(Mutex);
      Collected.append(Buffer, static_cast<size_t>(N));
    }
  }
  int Master = -1;
  int Slave = -1;
  std::atomic<bool> Stop{false};
  std::thread Reader;
  std::mutex Mutex;
  std::string Collected;
};

// ncurses keeps some memory for the life of the process by design; a test
// program that runs the console defines this once for LeakSanitizer.
#define CORVANE_NCURSES_LEAKS_ARE_EXPECTED                                   \
  extern "C" __attribute__((used)) const char *__lsan_default_suppressions() { \
    return "leak:libncursesw\nleak:libtinfo\n";                             \
  }
