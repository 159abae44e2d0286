// A file descriptor that closes itself, for the folders and files that
// togray-folder holds open.
#ifndef TOGRAY_FOLDER_DESCRIPTOR_H
#define TOGRAY_FOLDER_DESCRIPTOR_H

#include <unistd.h>
#include <utility>

// Holds one descriptor or -1 for none; a move leaves -1 behind, so only the new holder closes the
// number.
struct descriptor {
    int fd = -1;

    descriptor() = default;
    explicit descriptor(int opened) : fd(opened) {}
    descriptor(descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    descriptor& operator=(descriptor&& other) noexcept {
        // Without this test a self-move would close the descriptor and end up holding -1.
        if (this != &other) {
            reset();
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    ~descriptor() { reset(); }

    bool open() const { return fd >= 0; }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        // A later reset, such as the destructor's, then closes nothing.
        fd = -1;
    }
};

#endif
