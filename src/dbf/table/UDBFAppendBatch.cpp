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

}  // namespace

// ---------------------------------------------------------------------------
// Batches

void TDBFDBase::AppendToBatch() {
  if (batchBuffer_.empty()) batchStart_ = static_cast<std::uint32_t>(currentRecNo_);
  batchBuffer_ += recordBuffer_;
  SetRecordCount(GetRecordCount() + 1);
  CountPendingChanges();
  if (batchBuffer_.size() >= kMaxBatchBuffer) FlushBatch();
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
  if (batchBuffer_.empty() && !descriptorsDirty_) {
    if (header && headerPending_) WriteHeader();
    return;
  }
  std::uint32_t pending = static_cast<std::uint32_t>(batchBuffer_.size() / RecordLength());
  try {
    if (!batchBuffer_.empty()) {
      batchBuffer_ += static_cast<char>(f::kEndOfFile);
      std::uint64_t offset =
          DataOffset() + static_cast<std::uint64_t>(batchStart_) * RecordLength();
      WriteExact(Stream(), offset, batchBuffer_.data(), batchBuffer_.size());
      batchBuffer_.clear();  // keeps its capacity for the next records
    }
    if (descriptorsDirty_) {
      descriptorsDirty_ = false;
      WriteExact(Stream(), headerSize_, fields_.data(), fields_.size());
    }
    WriteHeader();
  } catch (...) {
    // The records that did not reach the file are not counted.
    batchBuffer_.clear();
    SetRecordCount(GetRecordCount() - pending);
    throw;
  }
}

}  // namespace tabulith::dbf
