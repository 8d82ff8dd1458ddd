#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace tabulith::dbf {

// The key bytes of one index entry. Nodes are copied whole on most changes
// (the change journal keeps the node as it was; only an insert into the
// nodes a batch keeps edits them where they stand), so a key short enough to
// stand in the entry itself is copied without an allocation; longer keys
// (long character tags) live on the heap.
class TIndexEntryKey {
 public:
  static constexpr std::size_t kInline = 40;

  TIndexEntryKey() noexcept = default;
  // Implicit, as from a string: entries are written as {key, recNo, ...}.
  TIndexEntryKey(std::string_view bytes) { assign(bytes); }    // NOLINT
  TIndexEntryKey(const std::string& bytes) { assign(bytes); }  // NOLINT
  TIndexEntryKey(const char* bytes) { assign(bytes); }         // NOLINT
  TIndexEntryKey(const TIndexEntryKey& other) : size_(other.size_) {
    if (other.size_ <= kInline) {
      // The whole inline buffer at once (either buffer holds that many
      // bytes): a fixed-size copy is cheaper than one sized by the key.
      std::memcpy(local_, other.data(), kInline);
    } else {
      heap_ = new char[other.size_];
      capacity_ = other.size_;
      std::memcpy(heap_, other.heap_, other.size_);
    }
  }
  TIndexEntryKey(TIndexEntryKey&& other) noexcept : TIndexEntryKey() { Take(other); }
  ~TIndexEntryKey() { Release(); }

  TIndexEntryKey& operator=(const TIndexEntryKey& other) {
    if (this == &other) return *this;
    if (!OnHeap() && other.size_ <= kInline) {
      std::memcpy(local_, other.data(), kInline);
      size_ = other.size_;
      return *this;
    }
    return assign(other.view());
  }
  TIndexEntryKey& operator=(TIndexEntryKey&& other) noexcept {
    if (this != &other) {
      Release();
      Take(other);
    }
    return *this;
  }
  TIndexEntryKey& operator=(std::string_view bytes) { return assign(bytes); }
  TIndexEntryKey& operator=(const std::string& bytes) { return assign(bytes); }
  TIndexEntryKey& operator=(const char* bytes) { return assign(bytes); }

  TIndexEntryKey& assign(std::string_view bytes) { return assign(bytes.data(), bytes.size()); }
  TIndexEntryKey& assign(const char* bytes, std::size_t count) {
    char* to = Reserve(count, false);
    if (count != 0) std::memmove(to, bytes, count);
    size_ = static_cast<std::uint32_t>(count);
    return *this;
  }
  TIndexEntryKey& append(const char* bytes, std::size_t count) {
    char* to = Reserve(size_ + count, true);
    if (count != 0) std::memcpy(to + size_, bytes, count);
    size_ += static_cast<std::uint32_t>(count);
    return *this;
  }
  TIndexEntryKey& append(std::size_t count, char c) {
    char* to = Reserve(size_ + count, true);
    std::memset(to + size_, c, count);
    size_ += static_cast<std::uint32_t>(count);
    return *this;
  }
  void clear() noexcept { size_ = 0; }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const char* data() const noexcept { return OnHeap() ? heap_ : local_; }
  std::string_view view() const noexcept { return {data(), size_}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: reads as a string

  friend bool operator==(const TIndexEntryKey& a, const TIndexEntryKey& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator!=(const TIndexEntryKey& a, const TIndexEntryKey& b) noexcept {
    return !(a == b);
  }
  friend std::ostream& operator<<(std::ostream& out, const TIndexEntryKey& key) {
    return out << key.view();
  }

 private:
  bool OnHeap() const noexcept { return capacity_ > kInline; }

  // Room for `count` bytes; `keep` keeps the bytes held so far.
  char* Reserve(std::size_t count, bool keep) {
    if (count <= capacity_) return OnHeap() ? heap_ : local_;
    std::size_t capacity = std::max<std::size_t>(count, 2 * std::size_t{capacity_});
    char* grown = new char[capacity];
    if (keep && size_ != 0) std::memcpy(grown, data(), size_);
    Release();
    heap_ = grown;
    capacity_ = static_cast<std::uint32_t>(capacity);
    return heap_;
  }
  void Release() noexcept {
    if (OnHeap()) delete[] heap_;
    capacity_ = kInline;
  }
  // Takes over the bytes of `other`, which is left empty.
  void Take(TIndexEntryKey& other) noexcept {
    if (other.OnHeap()) {
      heap_ = other.heap_;
      capacity_ = other.capacity_;
      other.capacity_ = kInline;
    } else {
      std::memcpy(local_, other.local_, kInline);
      capacity_ = kInline;
    }
    size_ = other.size_;
    other.size_ = 0;
  }

  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = kInline;
  // Zeroed, so that the whole-buffer copies above copy known bytes.
  union {
    char local_[kInline] = {};
    char* heap_;
  };
};

}  // namespace tabulith::dbf
