// Makes one chosen fsync or rename call fail with EIO, as such calls fail on
// failing media and network file systems, without touching any file: the
// test binary's own fsync and rename count the calls of one kind made while
// the object lives and fail the one numbered nth (from 0); every other call
// goes to the C library's.
#pragma once

class ScopedIoFailure {
 public:
  enum class Call { Fsync, Rename };
  ScopedIoFailure(Call call, int nth);
  ~ScopedIoFailure();
  ScopedIoFailure(const ScopedIoFailure&) = delete;
  ScopedIoFailure& operator=(const ScopedIoFailure&) = delete;
  // The calls of the kind made so far, the failed one included.
  int Calls() const;
  // Whether the failure has been dealt.
  bool Failed() const;
};
