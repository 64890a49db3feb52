// Little-endian bytes for the state a saved machine keeps beyond what its file format names: a writer
// that appends values, and a reader that takes them back in the same order and remembers the first
// value that is not there or out of its range, so a caller checks once at the end (Good) instead of
// after every field. Floating-point values travel as their IEEE bit patterns; a reader takes only
// finite ones within the bound it is given, since a NaN or an infinity would reach a conversion to
// an integer sample.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvo {

class StateWriter {
 public:
  explicit StateWriter(std::vector<uint8_t>& out) : out_(out) {}
  void U8(uint32_t v) { out_.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) { Bytes(v, 2); }
  void U32(uint32_t v) { Bytes(v, 4); }
  void I32(int32_t v) { Bytes(static_cast<uint32_t>(v), 4); }
  void I64(int64_t v) { Bytes(static_cast<uint64_t>(v), 8); }
  void F32(float v) { Bytes(std::bit_cast<uint32_t>(v), 4); }
  void F64(double v) { Bytes(std::bit_cast<uint64_t>(v), 8); }
  void Raw(const uint8_t* data, size_t size) { out_.insert(out_.end(), data, data + size); }

 private:
  void Bytes(uint64_t v, int count) {
    for (int k = 0; k < count; ++k) out_.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }
  std::vector<uint8_t>& out_;
};

class StateReader {
 public:
  StateReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Each takes the next value if it is there and within [low, high]; otherwise it marks the reader
  // bad and gives low.
  uint32_t U8(uint32_t low = 0, uint32_t high = 0xFF) { return Check<uint32_t>(static_cast<uint32_t>(Bytes(1)), low, high); }
  uint32_t U16(uint32_t low = 0, uint32_t high = 0xFFFF) { return Check<uint32_t>(static_cast<uint32_t>(Bytes(2)), low, high); }
  uint32_t U32(uint32_t low = 0, uint32_t high = 0xFFFFFFFFu) { return Check<uint32_t>(static_cast<uint32_t>(Bytes(4)), low, high); }
  int32_t I32(int32_t low, int32_t high) { return Check<int32_t>(static_cast<int32_t>(static_cast<uint32_t>(Bytes(4))), low, high); }
  int64_t I64(int64_t low, int64_t high) { return Check<int64_t>(static_cast<int64_t>(Bytes(8)), low, high); }
  bool Flag() { return U8(0, 1) != 0; }
  // A finite value no larger than bound either way.
  float F32(float bound) {
    const float v = std::bit_cast<float>(static_cast<uint32_t>(Bytes(4)));
    return std::isfinite(v) && std::fabs(v) <= bound ? v : Fail(0.0f);
  }
  double F64(double low, double high) {
    const double v = std::bit_cast<double>(Bytes(8));
    return std::isfinite(v) && v >= low && v <= high ? v : Fail(low);
  }
  // The next size bytes, or nullptr (and bad) when the data ends first.
  const uint8_t* Raw(size_t size) {
    if (!good_ || size_ - at_ < size) return Fail<const uint8_t*>(nullptr);
    const uint8_t* p = data_ + at_;
    at_ += size;
    return p;
  }

  bool Good() const { return good_; }
  bool AtEnd() const { return at_ == size_; }
  // Marks the reader bad for a value that is there but does not fit what it belongs to.
  void Refuse() { good_ = false; }

 private:
  uint64_t Bytes(int count) {
    if (!good_ || size_ - at_ < static_cast<size_t>(count)) return Fail<uint64_t>(0);
    uint64_t v = 0;
    for (int k = 0; k < count; ++k) v |= uint64_t{data_[at_ + static_cast<size_t>(k)]} << (8 * k);
    at_ += static_cast<size_t>(count);
    return v;
  }
  template <class T>
  T Check(T v, T low, T high) {
    return good_ && v >= low && v <= high ? v : Fail(low);
  }
  template <class T>
  T Fail(T v) {
    good_ = false;
    return v;
  }

  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  bool good_ = true;
};

}  // namespace zelvo
