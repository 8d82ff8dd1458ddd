// Appends gathered in a write buffer and written out together.
#include "UDBFDBase.h"

#include <fmt/printf.h>

#include <exception>
#include <utility>

#include "UDBFFormat.h"
#include "UDBFMemoFile.h"

namespace tabulith::dbf {

namespace f = format;

namespace {

// Appended records are written out once the batch buffer reaches this size.
constexpr std::size_t kMaxBatchBuffer = 4 * 1024 * 1024;
// Where the table's file allows it, the buffer is handed to the background
// write at this size: the operating system copies one part while the next
// records are prepared.
constexpr std::size_t kBackgroundPart = 256 * 1024;

}  // namespace

// ---------------------------------------------------------------------------
// Batches

void TDBFDBase::AppendToBatch() {
  if (batchBuffer_.empty() && handedOff_ == 0)
    batchStart_ = static_cast<std::uint32_t>(currentRecNo_);
  batchBuffer_ += recordBuffer_;
  SetRecordCount(GetRecordCount() + 1);
  CountPendingChanges();
  if (batchBuffer_.size() >= kBackgroundPart) HandOffBatchPart();
  if (batchBuffer_.size() >= kMaxBatchBuffer) FlushBatch();
}

void TDBFDBase::HandOffBatchPart() {
  const std::uint64_t offset =
      DataOffset() + static_cast<std::uint64_t>(batchStart_ + handedOff_) * RecordLength();
  TDBFStream* writer = Stream().BackgroundWriter(offset, batchBuffer_.size());
  if (!writer) return;
  if (!backgroundWrite_) backgroundWrite_ = std::make_unique<TBackgroundWrite>();
  try {
    // The part before must have reached the file: its buffer is reused.
    backgroundWrite_->Wait();
  } catch (...) {
    DropBatchRecords();
    throw;
  }
  const auto records = static_cast<std::uint32_t>(batchBuffer_.size() / RecordLength());
  writingBuffer_.swap(batchBuffer_);
  batchBuffer_.clear();
  try {
    backgroundWrite_->Start(*writer, offset, writingBuffer_);
  } catch (...) {
    // No thread to write with: the records stay in the buffer for the flush.
    batchBuffer_.swap(writingBuffer_);
    return;
  }
  handedOff_ += records;
}

void TDBFDBase::DropBatchRecords() {
  const std::uint32_t pending =
      handedOff_ + static_cast<std::uint32_t>(batchBuffer_.size() / RecordLength());
  batchBuffer_.clear();
  handedOff_ = 0;
  SetRecordCount(GetRecordCount() - pending);
}

void TDBFDBase::BeginBatch() {
  ++batchDepth_;
}

void TDBFDBase::EndBatch() {
  if (batchDepth_ == 0) return;
  if (--batchDepth_ > 0) return;
  FlushBatch();
  if (memoInBatch_) {
    memoInBatch_ = false;
    if (memo_) memo_->EndBatch();
  }
}

void TDBFDBase::FlushBatch(bool header) {
  std::exception_ptr failure;
  try {
    FlushRecordBatch(header);
  } catch (...) {
    failure = std::current_exception();
  }
  // The index's kept nodes go out too, whatever became of the records: the
  // keys of the records that did reach the file are in them.
  if (TDBFIndexFile* index = std::exchange(indexInBatch_, nullptr)) {
    try {
      if (index == indexFile_.get()) index->EndBatch();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TDBFDBase::FlushRecordBatch(bool header) {
  if (batchBuffer_.empty() && handedOff_ == 0 && !descriptorsDirty_) {
    if (header && headerPending_) WriteHeader();
    return;
  }
  const std::uint32_t pending =
      handedOff_ + static_cast<std::uint32_t>(batchBuffer_.size() / RecordLength());
  try {
    // The parts handed off first: the rest follows them, then the count.
    if (handedOff_ > 0) backgroundWrite_->Wait();
    if (!batchBuffer_.empty() || handedOff_ > 0) {
      // The end-of-file mark goes right after the batch's last record, as
      // one write of the whole batch would leave it.
      batchBuffer_ += static_cast<char>(f::kEndOfFile);
      std::uint64_t offset =
          DataOffset() + static_cast<std::uint64_t>(batchStart_ + handedOff_) * RecordLength();
      WriteExact(Stream(), offset, batchBuffer_.data(), batchBuffer_.size());
      batchBuffer_.clear();  // keeps its capacity for the next records
      handedOff_ = 0;
    }
    if (descriptorsDirty_) {
      descriptorsDirty_ = false;
      WriteExact(Stream(), headerSize_, fields_.data(), fields_.size());
    }
    WriteHeader();
  } catch (...) {
    // The records that did not reach the file are not counted.
    batchBuffer_.clear();
    handedOff_ = 0;
    SetRecordCount(GetRecordCount() - pending);
    throw;
  }
}

}  // namespace tabulith::dbf
