#pragma once

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

// For a test that puts a FIFO where the program must never open it: should the program open it to
// read after all (and so wait for a writer for ever), this opens it to write, so that the test
// goes on and fails on readerCameBy() instead of hanging. Ends with the object.
class FifoRescue {
public:
    explicit FifoRescue(const QString& fifo)
        : m_thread([this, name = QFile::encodeName(fifo)] {
              while (!m_done) {
                  // Succeeds only while a reader has the FIFO open.
                  const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      m_cameBy = true;
                      ::close(fd);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    ~FifoRescue()
    {
        m_done = true;
        m_thread.join();
    }
    FifoRescue(const FifoRescue&) = delete;
    FifoRescue& operator=(const FifoRescue&) = delete;

    bool readerCameBy() const { return m_cameBy; }

private:
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_cameBy{false};
    std::thread m_thread;
};

}  // namespace testsupport
