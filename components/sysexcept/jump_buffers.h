// What the runtime itself does with the records of the jump buffers.
#pragma once

#include "components/sysexcept/sysexcept.h"

namespace obrinda::jump_buffers {

void Open();
void Close();

// False when the calling task has no enabled buffer to store it with.
bool Store(const ExceptionEventParameter& exception);

// Keeps a later task that gets the same handle from inheriting this one's buffers.
void Disown(Handle task);

}  // namespace obrinda::jump_buffers
