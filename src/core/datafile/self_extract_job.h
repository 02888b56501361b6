// Building a self-extracting bundle: the viewer stub, the 16 marker bytes and
// a data file copied one after the other into a new executable, at most
// 1,048,576 bytes read per step and written in pieces of at most 4,096 bytes.
// Stages: 0 checks that everything is open, 1 copies the stub, 2 the marker,
// 3 the data, 4 finishes. An input is left one step after the read that
// reached its end.
#pragma once
#include <cstdint>
#include <string>

#include "core/platform/atomic_output.h"
#include "core/platform/step_job.h"

// Name of the stub that lies beside the program.
constexpr const char* kStubFileName = "Turnsee.exe";
// "Turnsee.exe" in the folder of the running program.
std::string StubPathBesideProgram();

class SelfExtractJob : public StepJob {
 public:
  static constexpr uint32_t kStepBytes = 1048576;
  static constexpr uint32_t kWriteBytes = 4096;

  // Why a bundle was not built (each reported on its own).
  enum class Failure {
    None,
    StubMissing,         // the stub cannot be opened
    StubTooLarge,        // the marker would lie beyond the start-up scan's window
    StubHoldsMarker,     // the stub is itself a bundle: its own data would open
    SourceUnreadable,    // the data file cannot be opened
    DestinationIsInput,  // the destination is the data file, the stub or this program
    CannotCreate,        // the destination cannot be created
    ReadFailed,          // an input failed while it was read, or shrank meanwhile
    WriteFailed,         // the destination failed while written (a full disk)
    CannotMarkExecutable,
  };

  SelfExtractJob(std::string source, std::string dest, std::string stub);
  ~SelfExtractJob() override;
  SelfExtractJob(const SelfExtractJob&) = delete;
  SelfExtractJob& operator=(const SelfExtractJob&) = delete;

  // Opens the data file and the stub and totals their lengths with the
  // marker's; creates (or empties) the destination only when both inputs
  // opened and it is none of them. What failed shows in the first step.
  bool Start() override;
  bool Step() override;
  // Closes every file; the destination keeps what was copied so far.
  // Keeps what was copied so far under the destination name.
  void Cancel() override;
  void Abandon() override;
  // Bytes, scaled down together so the range fits a signed 32-bit bar.
  uint32_t ProgressPosition() const override;
  uint32_t ProgressRange() const override;

  int Stage() const { return m_nStage; }
  // Bytes read from the inputs so far, and the sum of their lengths.
  uint64_t Copied() const { return m_nCopied; }
  uint64_t Total() const { return m_nTotal; }
  // "%d/%d" of the copied and the total bytes.
  std::string ProgressText() const;
  // Where the marker lies in the bundle: the stub's length.
  uint64_t MarkerOffset() const { return m_nStubSize; }
  Failure GetFailure() const { return m_failure; }

  const std::string& Source() const { return m_strSource; }
  const std::string& Dest() const { return m_strDest; }
  const std::string& Stub() const { return m_strStub; }

 private:
  // Copies one read's worth from fd (or from the marker when fd < 0).
  bool CopyStep(int fd, bool& reachedEnd);
  bool WriteAllPieces(const uint8_t* data, size_t size);
  void Fail(Failure failure);
  void CloseAll();

  std::string m_strSource;
  std::string m_strDest;
  std::string m_strStub;
  int m_fdSource = -1;
  int m_fdStub = -1;
  AtomicOutput m_out;  // the bundle, put in place at the end or on cancel
  int m_fdDest = -1;   // its descriptor while open
  bool m_bStubEnded = false;
  bool m_bMarkerEnded = false;
  bool m_bSourceEnded = false;
  int m_nStage = 0;
  uint64_t m_nCopied = 0;
  uint64_t m_nTotal = 0;
  uint64_t m_nStubSize = 0;
  Failure m_failure = Failure::None;
};
