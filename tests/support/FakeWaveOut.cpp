#include "tests/support/FakeWaveOut.h"

namespace zelvo {

WaveResult FakeWaveOut::Open(const WaveFormat& format) {
  ++opens;
  lastFormat = format;
  if (failOpenWith != WaveNoError) return failOpenWith;
  if (isOpen) return WaveAllocated;
  isOpen = true;
  return WaveNoError;
}

WaveResult FakeWaveOut::PrepareHeader(WaveHeader& header) {
  if (!isOpen) return WaveInvalidHandle;
  if (failPrepareWith != WaveNoError && prepares >= preparesBeforeFailure) return failPrepareWith;
  if (header.Data == nullptr) return WaveInvalidParam;
  ++prepares;
  header.Flags = (header.Flags | WaveHeaderPrepared) & ~WaveHeaderDone;
  return WaveNoError;
}

WaveResult FakeWaveOut::UnprepareHeader(WaveHeader& header) {
  if (WaveHeaderHeld(header)) return WaveStillPlaying;
  ++unprepares;
  header.Flags &= ~WaveHeaderPrepared;
  return WaveNoError;
}

WaveResult FakeWaveOut::Write(WaveHeader& header) {
  const bool held = WaveHeaderHeld(header);
  written.push_back({&header, std::vector<uint8_t>(header.Data, header.Data + header.BufferLength), held});
  if (!isOpen) return WaveInvalidHandle;
  if ((header.Flags & WaveHeaderPrepared) == 0) return WaveUnprepared;
  if (held) return WaveStillPlaying;
  header.Flags = (header.Flags & ~WaveHeaderDone) | WaveHeaderInQueue;
  queue_.Push(header);
  return WaveNoError;
}

WaveResult FakeWaveOut::Reset() {
  ++resets;
  queue_.ReleaseAll();
  return isOpen ? WaveNoError : WaveInvalidHandle;
}

WaveResult FakeWaveOut::Close() {
  ++closes;
  queue_.ReleaseAll();
  const bool wasOpen = isOpen;
  isOpen = false;
  return wasOpen ? WaveNoError : WaveInvalidHandle;
}

std::string FakeWaveOut::ErrorText(WaveResult) { return errorText; }

void FakeWaveOut::MarkOldestDone(int count) {
  for (int i = 0; i < count; ++i) {
    WaveHeader* header = queue_.PopFront();
    if (header == nullptr) break;
    header->Flags = (header->Flags & ~WaveHeaderInQueue) | WaveHeaderDone;
  }
}

int FakeWaveOut::QueuedCount() const {
  int count = 0;
  for (const WaveHeader* header = queue_.Front(); header != nullptr; header = header->Next) ++count;
  return count;
}

}  // namespace zelvo
