#include "UItemMapOptions.h"

#include "UDestSetOptions.h"
#include "USourceSetOptions.h"

namespace tabulith {

int TItemMapOptions::ItemCount() const {
  return sourceSet_ ? sourceSet_->ItemCount() : 0;
}

void TNTo1ItemMapOptions::SelectItem(int index) {
  sourceSet_->SelectItem(index);
  TDestOptions& dest = destSet_->DestOptions();
  dest.IsNTo1 = true;
  dest.IsFirstItem = index == 0;
  dest.IsLastItem = index + 1 == ItemCount();
}

}  // namespace tabulith
