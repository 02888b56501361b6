// Whole reads and writes at a position of an open file, for the frame
// stores (the work file and the memory file): each call goes on after
// interruptions and short transfers until the bytes are done or the file
// refuses more.
#pragma once
#include <cstddef>
#include <cstdint>

// Bytes written; fewer than len when the file refused the rest (a full disk,
// no memory). Large writes go in pieces of at most 1 MiB: the page cache
// backs one large write with large pages, and on the machines measured
// setting those up cost four to six times more than the copy itself.
size_t WriteAt(int fd, const void* src, size_t len, uint64_t pos);
// Bytes read; fewer than len at the end of the file or on an error.
size_t ReadAt(int fd, void* dst, size_t len, uint64_t pos);
